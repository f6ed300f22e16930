/*
 * Holds the state shared by the command line and the conversion, with two depths of reset:
 * resetengine() keeps the command-line settings, while resetglobals() calls it and clears those
 * too.
 */
#include "smflat/globals.h"

std::int16_t quiet = 0;
std::int16_t exact = 0;
const char* srcname = nullptr;
const char* dstname = nullptr;
const char* reportname = nullptr;

std::int16_t trackcount = 0;
std::int32_t* trackend = nullptr;
std::int32_t* trackpos = nullptr;
std::int64_t* tracktime = nullptr;
TrackSelection trackselection;
TrackCopier** trackread = nullptr;

std::uint64_t totalbytes = 0;
std::uint64_t donebytes = 0;
std::int16_t lastpercent = -1;

std::int16_t sourceformat = -1;
std::int16_t outputmoved = 0;

MidiWriter* outwriter = nullptr;

ChannelState channelstate[16];

void resetengine()
{
    trackcount = 0;
    trackend = nullptr;
    trackpos = nullptr;
    tracktime = nullptr;
    trackread = nullptr;
    totalbytes = 0;
    donebytes = 0;
    sourceformat = -1;
    outputmoved = 0;
    outwriter = nullptr;
}

void resetglobals()
{
    quiet = 0;
    exact = 0;
    srcname = nullptr;
    dstname = nullptr;
    reportname = nullptr;
    resetengine();
    // resetengine() leaves this and the channel states as they were, so they are put back here; -1
    // is below any real percentage and means none shown yet.
    lastpercent = -1;
    for (ChannelState& state : channelstate)
        state.clear();
}

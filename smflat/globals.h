#ifndef SMFLAT_GLOBALS_H
#define SMFLAT_GLOBALS_H

#include <cstdint>

#include "smfkit/trackselection.h"
#include "smflat/channelstate.h"

class MidiWriter;
class TrackCopier;

// The converter's process-wide state: the command-line settings, the track
// tables that the scanner allocates and the merge engine releases
// (closeall), the progress counters and the one writer all copiers share.

// Settings from the command line; srcname and dstname point into argv.
extern std::int16_t quiet;
extern std::int16_t exact;
extern const char* srcname;
extern const char* dstname;
// The file named before every message (batch runs); null when messages name none.
extern const char* reportname;

// The most tracks a source may announce; more are refused as too many.
constexpr std::int16_t maxtracks = 255;

// Track tables, one entry per announced track, indexed from 0.
extern std::int16_t trackcount;
// Where each track chunk's data end.
extern std::int32_t* trackend;
// Where each track's next unread event begins.
extern std::int32_t* trackpos;
// Absolute time of each track's next event; 64-bit so that long files keep
// their order. TrackSelection::finishedtime once the track is finished.
extern std::int64_t* tracktime;
// The merge's choice of track over tracktime, told of every change to it.
extern TrackSelection trackselection;
// The copier of each track, null once the track is finished.
extern TrackCopier** trackread;

// Progress: data bytes of all tracks, bytes passed so far, percentage shown last.
extern std::uint64_t totalbytes;
extern std::uint64_t donebytes;
extern std::int16_t lastpercent;

// The format in the header the scanner read last; -1 before one was read.
extern std::int16_t sourceformat;

// 1 once the destination holds the output (smflat/output.h).
extern std::int16_t outputmoved;

// The destination's writer; null when there is none.
extern MidiWriter* outwriter;

// What has been written on each output channel, whichever track it came from.
extern ChannelState channelstate[16];

// Sets the track tables, the byte counters and the writer pointer to null
// and 0, as every conversion starts. Releases nothing.
void resetengine();

// Sets every global above back to its state at program start, so that tests
// can run several conversions in one process. Releases nothing: call
// closeall() first.
void resetglobals();

#endif

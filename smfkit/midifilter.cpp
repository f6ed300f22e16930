#include "smfkit/midifilter.h"

#include <cstring>

#include "smfkit/midiwriter.h"

MidiFilter::MidiFilter(const char* srcname, MidiWriter* writer)
    : MidiForwarder<MidiReader>(writer, srcname, nullptr, readmode)
{}

int MidiFilter::readmidi()
{
    if (!checkchannelmap())
        return 0;
    return MidiReader::readmidi();
}

int MidiFilter::readheader()
{
    if (!MidiReader::readheader())
        return 0;
    writer_->writeheader(format_, ntracks_, unitsperbeat_);
    return 1;
}

int MidiFilter::readtrack(std::int16_t track)
{
    // No output chunk for a source chunk that is not there.
    const unsigned char* id = failed_ ? nullptr : peek(4);
    if (!id || std::memcmp(id, "MTrk", 4) != 0)
        return MidiReader::readtrack(track);
    writer_->begintrack();
    const int copied = MidiReader::readtrack(track);
    writer_->endtrack();
    return copied;
}

void MidiFilter::endoftrack()
{
    // During readtrack() chunkstart_ is the data start of the chunk.
    const std::int64_t end = static_cast<std::int64_t>(chunkstart_) + chunklength_;
    if (midipos_ < end)
        trackstop_ = 1;
}

void MidiFilter::largepause(std::uint32_t /*ticks*/)
{
    trackstop_ = 0;
}

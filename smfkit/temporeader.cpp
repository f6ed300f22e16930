#include "smfkit/temporeader.h"

#include <algorithm>
#include <limits>

#include "smfkit/tempomap.h"

TempoReader::TempoReader(const char* name, TempoMap* map, std::int16_t track)
    : MidiReader(name, nullptr, readmode), map_(map), track_(track)
{
    // Controllers and the channel messages go to the generic handlers:
    // nothing here needs them decoded.
    options_ = optcontrolchange | optrawnotes | optrawkeypressure | optrawcontrol | optrawprogram |
               optrawchannelpressure | optrawpitchbend;
}

int TempoReader::readmidi()
{
    // Replaced also when the file cannot be read: no division of an earlier
    // file stays behind.
    map_->clear();
    map_->setdivision(0);
    return MidiReader::readmidi();
}

void TempoReader::error(const char* message)
{
    MidiReader::error(message);
    failed_ = 1;
}

void TempoReader::header(std::int16_t, std::int16_t, std::int16_t division)
{
    map_->setdivision(division);
}

void TempoReader::trackstart(std::int16_t, std::uint32_t, std::int16_t)
{
    tick_ = 0;
}

void TempoReader::deltatime(std::uint32_t ticks)
{
    tick_ += ticks;
}

void TempoReader::tempo(std::int32_t msperbeat)
{
    const std::uint64_t lasttick = std::numeric_limits<std::uint32_t>::max();
    if (track_ == 0 || tracknumber_ == track_)
        map_->addtempo(static_cast<std::uint32_t>(std::min(tick_, lasttick)), msperbeat);
}

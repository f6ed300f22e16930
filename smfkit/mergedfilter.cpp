#include "smfkit/mergedfilter.h"

#include "smfkit/midiwriter.h"

namespace {

const std::int16_t metaport = 0x21;
const std::int16_t metatrackname = 0x03;

} // namespace

MergedFilter::MergedFilter(const char* srcname, MidiWriter* writer) : MidiForwarder<MergedReader>(writer, srcname) {}

int MergedFilter::readmidi()
{
    if (!checkchannelmap() || !indextracks())
        return 0;
    writer_->writeheader(0, 1, unitsperbeat_);
    writer_->begintrack();
    const int merged = mergetracks();
    writer_->endtrack();
    return merged;
}

bool MergedFilter::dropped(std::int16_t type) const
{
    // A port event would send every later event of the one track to that
    // port; only the first track's name names the merged track.
    return type == metaport || (type == metatrackname && tracknumber_ != 1);
}

void MergedFilter::metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data)
{
    if (!dropped(type))
        MidiForwarder<MergedReader>::metaevent(type, length, data);
}

void MergedFilter::textevent(std::int16_t type, std::uint16_t length, const char* kind, const unsigned char* data)
{
    if (!dropped(type))
        MidiForwarder<MergedReader>::textevent(type, length, kind, data);
}

void MergedFilter::midiport(std::int16_t /*port*/) {}

void MergedFilter::rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data)
{
    // A raw meta event's data begin with its type.
    if (status == 0xFF && length > 0 && data && dropped(data[0]))
        return;
    MidiForwarder<MergedReader>::rawevent(status, length, data);
}

/*
 * Builds and decodes single MIDI events, each kept as a status byte plus the bytes that follow it
 * in a file. The factories encode their arguments into a local buffer and hand it to raw(), which
 * copies it through assign() unless asked to borrow. The accessors fetch the bytes back through
 * bytes(), which picks among borrowed, in-object and string storage. For meta and system exclusive
 * events lengthfield() then splits the length field from the data, clamped to the bytes held, so a
 * truncated event still decodes to what is there. wellformed() is the stricter test, refusing
 * events whose field and data disagree.
 */
#include "smfkit/midievent.h"

#include <cstring>

namespace {

// Out-of-range values wrap instead of being clamped: 128 becomes 0 and -1 becomes 127. The high
// bit has to stay clear, as it marks a status byte.
unsigned char low7(int value)
{
    return static_cast<unsigned char>(value & 0x7F);
}

// The low four bits of `kind` must be 0, since the channel is merged in by OR; channel 16 wraps to
// 0.
unsigned char channelstatus(int kind, int channel)
{
    return static_cast<unsigned char>(kind | (channel & 0x0F));
}

// A variable-length quantity into `out` (room for 5 bytes); its size.
std::uint32_t putvarlen(unsigned char* out, std::uint32_t value)
{
    // Seven bits go into each byte, so 32 bits need at most five.
    unsigned char reversed[5];
    std::uint32_t n = 0;
    // The test comes last so that a value of 0 still yields one byte.
    do {
        reversed[n++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    } while (value);
    // The groups were collected lowest first and go out highest first, with the high bit set on
    // all but the last: 200 is collected as 48 01 and written as 81 48.
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(reversed[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    return n;
}

} // namespace

// Clearing borrowed_ is what makes bytes() look at the object's own storage. The setters pass
// borrowed_ itself as `bytes`; the parameter keeps that address after the member is cleared.
void MidiEvent::assign(std::uint8_t status, const unsigned char* bytes, std::uint32_t size)
{
    status_ = status;
    size_ = size;
    borrowed_ = nullptr;
    if (size <= smallsize) {
        // An empty event may come with a null pointer, which memcpy must not be given.
        if (size)
            std::memcpy(small_, bytes, size);
    } else {
        long_.assign(reinterpret_cast<const char*>(bytes), size);
    }
}

MidiEvent MidiEvent::raw(std::int64_t tick, std::uint8_t status, const unsigned char* bytes, std::uint32_t size,
                         bool borrow)
{
    MidiEvent event;
    event.settick(tick);
    if (borrow) {
        event.status_ = status;
        event.size_ = size;
        event.borrowed_ = bytes;
    } else {
        event.assign(status, bytes, size);
    }
    return event;
}

MidiEvent MidiEvent::noteon(std::int64_t tick, int channel, int key, int velocity)
{
    const unsigned char data[] = {low7(key), low7(velocity)};
    // The array dies on return, so this relies on raw() copying by default; borrowing here would
    // leave a dangling pointer.
    return raw(tick, channelstatus(0x90, channel), data, 2);
}

MidiEvent MidiEvent::noteoff(std::int64_t tick, int channel, int key, int velocity)
{
    const unsigned char data[] = {low7(key), low7(velocity)};
    return raw(tick, channelstatus(0x80, channel), data, 2);
}

MidiEvent MidiEvent::controller(std::int64_t tick, int channel, int number, int value)
{
    const unsigned char data[] = {low7(number), low7(value)};
    return raw(tick, channelstatus(0xB0, channel), data, 2);
}

MidiEvent MidiEvent::program(std::int64_t tick, int channel, int number)
{
    const unsigned char data[] = {low7(number)};
    return raw(tick, channelstatus(0xC0, channel), data, 1);
}

MidiEvent MidiEvent::pitchbend(std::int64_t tick, int channel, int value)
{
    // Low seven bits first: the centre 8192 becomes 00 40, which bend() reads back as 0 + 128 *
    // 64.
    const unsigned char data[] = {low7(value), low7(value >> 7)};
    return raw(tick, channelstatus(0xE0, channel), data, 2);
}

MidiEvent MidiEvent::meta(std::int64_t tick, int type, const unsigned char* data, std::uint32_t length)
{
    // Room for the type byte and the longest length field, five bytes; the resize below drops what
    // the field did not use before the data are appended.
    std::string bytes(6, '\0');
    bytes[0] = static_cast<char>(type & 0x7F);
    const std::uint32_t field = putvarlen(reinterpret_cast<unsigned char*>(&bytes[1]), length);
    bytes.resize(1 + field);
    if (length)
        bytes.append(reinterpret_cast<const char*>(data), length);
    return raw(tick, 0xFF, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<std::uint32_t>(bytes.size()));
}

MidiEvent MidiEvent::text(std::int64_t tick, int type, const std::string& text)
{
    return meta(tick, type, reinterpret_cast<const unsigned char*>(text.data()),
                static_cast<std::uint32_t>(text.size()));
}

MidiEvent MidiEvent::tempo(std::int64_t tick, std::int32_t msperbeat)
{
    // Big-endian, with bits above the 24th dropped: 500000 (0x07A120) is stored as 07 A1 20.
    const unsigned char data[] = {static_cast<unsigned char>(msperbeat >> 16),
                                  static_cast<unsigned char>(msperbeat >> 8), static_cast<unsigned char>(msperbeat)};
    return meta(tick, 0x51, data, 3);
}

MidiEvent MidiEvent::timesignature(std::int64_t tick, int numerator, int denominator, int clocks, int n32nds)
{
    unsigned char exponent = 0;
    // Finds the smallest power of two not below the denominator: 8 gives 3, and so does 6; 1 or
    // less gives 0. The cap of 15 is the highest exponent the decoding timesignature() accepts.
    while (exponent < 15 && (1 << exponent) < denominator)
        ++exponent;
    const unsigned char data[] = {static_cast<unsigned char>(numerator), exponent, static_cast<unsigned char>(clocks),
                                  static_cast<unsigned char>(n32nds)};
    return meta(tick, 0x58, data, 4);
}

MidiEvent MidiEvent::keysignature(std::int64_t tick, int sharpsflats, int minor)
{
    const unsigned char data[] = {static_cast<unsigned char>(static_cast<signed char>(sharpsflats)),
                                  static_cast<unsigned char>(minor ? 1 : 0)};
    return meta(tick, 0x59, data, 2);
}

MidiEvent MidiEvent::endoftrack(std::int64_t tick)
{
    return meta(tick, 0x2F, nullptr, 0);
}

MidiEvent MidiEvent::sysex(std::int64_t tick, const unsigned char* data, std::uint32_t length)
{
    // The length test comes first, so empty data are never indexed. The added F7 counts in the
    // length field: three bytes lacking one are stored with a field of 4, and empty data become 01
    // F7.
    const bool addf7 = length == 0 || data[length - 1] != 0xF7;
    const std::uint32_t total = length + (addf7 ? 1 : 0);
    std::string bytes(5, '\0');
    bytes.resize(putvarlen(reinterpret_cast<unsigned char*>(&bytes[0]), total));
    if (length)
        bytes.append(reinterpret_cast<const char*>(data), length);
    if (addf7)
        bytes.push_back(static_cast<char>(0xF7));
    return raw(tick, 0xF0, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<std::uint32_t>(bytes.size()));
}

MidiEvent::Kind MidiEvent::kind() const
{
    if (status_ < 0xF0) {
        // Data bytes as a status (below 80) are no event of a file; taken as system.
        if (status_ < 0x80)
            return systemkind;
        // Relies on the enumerators standing in status order from noteoffkind = 0: 0x90 gives 9 -
        // 8 = 1, noteonkind. Reordering Kind would break this.
        return static_cast<Kind>((status_ >> 4) - 8);
    }
    if (status_ == 0xF0 || status_ == 0xF7)
        return sysexkind;
    return status_ == 0xFF ? metakind : systemkind;
}

void MidiEvent::setchannel(int channel)
{
    if (this->channel() >= 0)
        status_ = static_cast<std::uint8_t>((status_ & 0xF0) | (channel & 0x0F));
}

int MidiEvent::wellformed() const
{
    if (status_ < 0x80)
        return 0;
    // The mask matches C0 to DF, program change and channel pressure, which take one data byte;
    // the other channel messages take two.
    if (status_ < 0xF0)
        return size_ == static_cast<std::uint32_t>(2 - ((status_ & 0xE0) == 0xC0)) ? 1 : 0;
    if (status_ == 0xFF || status_ == 0xF0 || status_ == 0xF7) {
        // A meta event's length field comes after its type byte; a system exclusive event starts
        // with the field.
        const std::uint32_t at = status_ == 0xFF ? 1 : 0;
        if (size_ <= at)
            return 0;
        std::uint32_t length, declared;
        const std::uint32_t start = lengthfield(at, length, &declared);
        // The byte before the data is the last one of the length field; its high bit must be
        // clear, or the field was cut off or ran beyond four bytes.
        const bool agrees = size_ - start == declared && bytes()[start - 1] < 0x80;
        if (status_ == 0xFF)
            return agrees ? 1 : 0;
        // A reader finds the end of a message by its F7: measured, the last
        // byte; without a length field, the first.
        const unsigned char* p = bytes();
        if (p[size_ - 1] != 0xF7)
            return 0;
        if (agrees)
            return declared > 0 ? 1 : 0;
        // An earlier F7 would end the message too soon for a reader. A lone F7 passes, as there is
        // nothing before it to search.
        return std::memchr(p, 0xF7, size_ - 1) ? 0 : 1;
    }
    switch (status_) {
    case 0xF1:
    case 0xF3: return size_ == 1 ? 1 : 0;
    case 0xF2: return size_ == 2 ? 1 : 0;
    case 0xF4:
    case 0xF5:
    case 0xF9:
    case 0xFD: return 0; // undefined: no reader takes them
    default: return size_ == 0 ? 1 : 0;
    }
}

// The size alone tells which own storage is current: 12 bytes are in small_, 13 in long_. An old
// string may remain in long_ unused.
const unsigned char* MidiEvent::bytes() const
{
    if (borrowed_)
        return borrowed_;
    return size_ <= smallsize ? small_ : reinterpret_cast<const unsigned char*>(long_.data());
}

std::uint32_t MidiEvent::lengthfield(std::uint32_t at, std::uint32_t& length, std::uint32_t* declared) const
{
    const unsigned char* p = bytes();
    std::uint32_t value = 0;
    std::uint32_t i = at;
    // Stops after four bytes, the longest length field of a MIDI file, or where the event's bytes
    // end. For 51 03 07 A1 20 with `at` 1, the value is 3 and the data start at offset 2.
    for (int n = 0; i < size_ && n < 4; ++n) {
        const unsigned char b = p[i++];
        value = value << 7 | (b & 0x7F);
        if (b < 0x80)
            break;
    }
    // The data are what the bytes hold, whatever the field says.
    length = size_ - i < value ? size_ - i : value;
    if (declared)
        *declared = value;
    return i;
}

const unsigned char* MidiEvent::data() const
{
    std::uint32_t length;
    if (status_ == 0xFF)
        return bytes() + lengthfield(1, length);
    if (status_ == 0xF0 || status_ == 0xF7)
        return bytes() + lengthfield(0, length);
    return bytes();
}

std::uint32_t MidiEvent::length() const
{
    std::uint32_t length = size_;
    if (status_ == 0xFF)
        lengthfield(1, length);
    else if (status_ == 0xF0 || status_ == 0xF7)
        lengthfield(0, length);
    return length;
}

int MidiEvent::data1() const
{
    // The size is checked too, because raw() accepts a channel status with too few bytes.
    return channel() >= 0 && size_ >= 1 ? bytes()[0] : -1;
}

int MidiEvent::data2() const
{
    return channel() >= 0 && size_ >= 2 ? bytes()[1] : -1;
}

void MidiEvent::setdata1(int value)
{
    if (channel() < 0 || size_ < 1)
        return;
    // An event pointing elsewhere gets its own copy first.
    if (borrowed_)
        assign(status_, borrowed_, size_);
    unsigned char* p = size_ <= smallsize ? small_ : reinterpret_cast<unsigned char*>(&long_[0]);
    p[0] = low7(value);
}

void MidiEvent::setdata2(int value)
{
    if (channel() < 0 || size_ < 2)
        return;
    // The whole event is copied, so the first data byte survives and the borrowed storage is not
    // written to.
    if (borrowed_)
        assign(status_, borrowed_, size_);
    unsigned char* p = size_ <= smallsize ? small_ : reinterpret_cast<unsigned char*>(&long_[0]);
    p[1] = low7(value);
}

int MidiEvent::bend() const
{
    return kind() == pitchbendkind && size_ >= 2 ? bytes()[0] + 128 * bytes()[1] : -1;
}

int MidiEvent::metatype() const
{
    return status_ == 0xFF && size_ >= 1 ? bytes()[0] : -1;
}

std::int32_t MidiEvent::tempo() const
{
    // Bytes beyond the third are ignored. The result is at most 0xFFFFFF, so -1 cannot be mistaken
    // for a tempo.
    if (metatype() != 0x51 || length() < 3)
        return -1;
    const unsigned char* p = data();
    return static_cast<std::int32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

int MidiEvent::timesignature(int& numerator, int& denominator, int& clocks, int& n32nds) const
{
    // Refusing exponents above 15 bounds the shift below; on a return of 0 the output arguments
    // are left untouched. The data 06 03 18 08 give 6/8 with 24 clocks and 8 32nds.
    if (metatype() != 0x58 || length() != 4 || data()[1] > 15)
        return 0;
    const unsigned char* p = data();
    numerator = p[0];
    denominator = 1 << p[1];
    clocks = p[2];
    n32nds = p[3];
    return 1;
}

int MidiEvent::keysignature(int& sharpsflats, int& minor) const
{
    if (metatype() != 0x59 || length() != 2)
        return 0;
    // The byte is signed: FD means -3, three flats. The minor byte is handed over as it stands,
    // even if it is neither 0 nor 1.
    sharpsflats = static_cast<signed char>(data()[0]);
    minor = data()[1];
    return 1;
}

int MidiEvent::istext() const
{
    const int type = metatype();
    // The -1 that metatype() gives for other events falls outside the range as well.
    return type >= 0x01 && type <= 0x0F ? 1 : 0;
}

std::string MidiEvent::text() const
{
    if (!istext())
        return std::string();
    // Built from pointer and length, so zero bytes within the text are kept.
    return std::string(reinterpret_cast<const char*>(data()), length());
}

#ifndef SMFKIT_MIDIEVENT_H
#define SMFKIT_MIDIEVENT_H

#include <cstdint>
#include <string>

// One event of a MidiFile (smfkit/midifile.h) as a plain value: its
// absolute tick, its status byte and the bytes that follow the status byte
// in a file, exactly as they stand there:
// - a channel message (80 to EF) or a system common or real-time message
//   (F1 to FE): its data bytes;
// - a meta event (FF): the type byte, the length field and the data;
// - a system exclusive message (F0, or F7 for the escaped form): the length
//   field and the data (for F0 the message after the F0, with its F7).
// The accessors decode the common kinds and give a neutral value (-1, 0 or
// empty) for an event of another kind.
//
// An event taken from a track (MidiTrack::event()) may point into the
// track's storage for its bytes: it stays valid until the track is changed.
// An event made here holds its bytes itself, except one made by raw() with
// `borrow` set, which points at the caller's bytes until inserted.
class MidiEvent {
public:
    // What an event is, from its status byte (and a meta event's type).
    enum Kind {
        noteoffkind,
        noteonkind,
        keypressurekind,
        controllerkind,
        programkind,
        channelpressurekind,
        pitchbendkind,
        systemkind,
        sysexkind,
        metakind,
    };

    MidiEvent() = default;

    // An event of any kind: `status` and `size` bytes following it, as
    // described above (copied, or with `borrow` only pointed at).
    static MidiEvent raw(std::int64_t tick, std::uint8_t status, const unsigned char* bytes, std::uint32_t size,
                         bool borrow = false);
    // Channel messages; the channel is taken modulo 16, data bytes modulo 128.
    static MidiEvent noteon(std::int64_t tick, int channel, int key, int velocity);
    static MidiEvent noteoff(std::int64_t tick, int channel, int key, int velocity = 0);
    static MidiEvent controller(std::int64_t tick, int channel, int number, int value);
    static MidiEvent program(std::int64_t tick, int channel, int number);
    // The bend from 0 to 16383, 8192 the centre.
    static MidiEvent pitchbend(std::int64_t tick, int channel, int value);
    // A meta event of `type` with `length` data bytes.
    static MidiEvent meta(std::int64_t tick, int type, const unsigned char* data, std::uint32_t length);
    // A text meta event (types 1 to 15) holding `text`.
    static MidiEvent text(std::int64_t tick, int type, const std::string& text);
    // FF 51: microseconds per quarter note, 0 to 0xFFFFFF.
    static MidiEvent tempo(std::int64_t tick, std::int32_t msperbeat);
    // FF 58; the denominator as the note value (4 for a quarter), a power of two.
    static MidiEvent timesignature(std::int64_t tick, int numerator, int denominator, int clocks = 24, int n32nds = 8);
    // FF 59: -7 to 7 sharps (negative: flats), minor 0 or 1.
    static MidiEvent keysignature(std::int64_t tick, int sharpsflats, int minor);
    // FF 2F.
    static MidiEvent endoftrack(std::int64_t tick);
    // F0 with the message `data` (without the F0; an F7 is added when it lacks one).
    static MidiEvent sysex(std::int64_t tick, const unsigned char* data, std::uint32_t length);

    std::int64_t tick() const { return tick_; }
    // A negative tick is taken as 0.
    void settick(std::int64_t tick) { tick_ = tick < 0 ? 0 : tick; }
    std::uint8_t status() const { return status_; }
    Kind kind() const;
    // 0 to 15 for a channel message, -1 for any other event.
    int channel() const { return status_ >= 0x80 && status_ < 0xF0 ? status_ & 0x0F : -1; }
    // Moves a channel message to `channel` (0 to 15); other events stay as they are.
    void setchannel(int channel);

    // 1 when a file can hold the event as it is: a status byte, and bytes
    // that hold what it says (the data bytes a message takes; a length field
    // that agrees with the data; system exclusive data ending in F7, which
    // is their only F7 when they lack a length field, a length of at least
    // one when they have one); 0 otherwise.
    int wellformed() const;

    // The bytes after the status byte, as in a file.
    const unsigned char* bytes() const;
    std::uint32_t size() const { return size_; }
    // The data of a meta or system exclusive event (after its length field),
    // of a channel or system message its data bytes.
    const unsigned char* data() const;
    std::uint32_t length() const;

    // Note messages: 1 for a note on with a velocity other than 0; 1 for a
    // note off or a note on with velocity 0.
    int isnoteon() const { return kind() == noteonkind && size_ >= 2 && bytes()[1] != 0; }
    int isnoteoff() const { return kind() == noteoffkind || (kind() == noteonkind && size_ >= 2 && bytes()[1] == 0); }
    // The first data byte of a channel message: the key of a note or key
    // pressure, the number of a controller or program, the pressure; -1 otherwise.
    int data1() const;
    // The second data byte of a two-byte channel message; -1 otherwise.
    int data2() const;
    int key() const { return kind() <= keypressurekind ? data1() : -1; }
    int velocity() const { return kind() <= noteonkind ? data2() : -1; }
    // Sets the first or second data byte of a channel message that has it (0 to 127).
    void setdata1(int value);
    void setdata2(int value);
    // Pitch bend from 0 to 16383; -1 for other events.
    int bend() const;

    // The type of a meta event, -1 for any other event.
    int metatype() const;
    // FF 51 with at least three data bytes: microseconds per quarter note; -1 otherwise.
    std::int32_t tempo() const;
    // FF 58 with four data bytes: the numerator, the denominator as the
    // note value, clocks and 32nds; 0 when the event is no time signature.
    int timesignature(int& numerator, int& denominator, int& clocks, int& n32nds) const;
    // FF 59 with two data bytes; 0 when the event is no key signature.
    int keysignature(int& sharpsflats, int& minor) const;
    // A text meta event (types 1 to 15): 1, and its text; 0 otherwise.
    int istext() const;
    std::string text() const;
    int isendoftrack() const { return metatype() == 0x2F; }

private:
    // Bytes held in the object itself: every channel message and short meta event.
    static constexpr std::uint32_t smallsize = 12;

    // Sets status and bytes, copied.
    void assign(std::uint8_t status, const unsigned char* bytes, std::uint32_t size);
    // The offset of the data after a length field at `at`, the length of
    // the data there, and (when asked) the length the field declares.
    std::uint32_t lengthfield(std::uint32_t at, std::uint32_t& length, std::uint32_t* declared = nullptr) const;

    std::int64_t tick_ = 0;
    std::uint8_t status_ = 0;
    std::uint32_t size_ = 0;
    // The bytes when they live elsewhere (a track's storage, a caller's buffer).
    const unsigned char* borrowed_ = nullptr;
    unsigned char small_[smallsize] = {};
    // The bytes of a long event made here.
    std::string long_;
};

#endif

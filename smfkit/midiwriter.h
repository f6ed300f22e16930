#ifndef SMFKIT_MIDIWRITER_H
#define SMFKIT_MIDIWRITER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "smfkit/midistream.h"

// Library-wide switch for running status on note messages; 1 by default.
extern std::int16_t userunningstatus;

// Length of a system exclusive message held in memory: the bytes up to and
// including the first F7 (a leading F0 skipped). `count` 0 means unbounded.
std::uint16_t sysexlength(std::uint16_t count, const unsigned char* data);
// The same for a message in an open file at `position`; the file position is restored.
std::int32_t sysexfilelength(std::FILE* file, std::int32_t position, std::int32_t count);

// Writes a Standard MIDI File: header, track chunks with patched lengths,
// delta times and one encoder per event kind. Every event handler of
// MidiReader (all but header, trackstart, trackdone, largepause, progress and
// endofmidi) has an encoder here of the same name and arguments, deltatime()
// included, so a reader subclass forwards an event by calling the writer
// operation of its own name.
// The order is writeheader(), then per track begintrack(), any number of
// deltatime() and encoder calls, endtrack(); then close() or destruction.
// A subclass that replaces one of the virtual encoders marks it `override`.
//
// The writer owns the file it creates; a file passed to open() is written
// from its offset 0 on and left open. close() completes the file: the
// header's track count becomes the number of chunks begun, an open chunk is
// closed, the buffer is written out and an owned file closed. The destructor
// calls close(); an owner that must know whether the whole file reached the
// disk calls close() itself and then asks writefailed(), since standard C
// I/O may report a failed write only when the file is flushed or closed. A
// write that fails is reported once through error() as
// "write error (maybe disk full)".
//
// A named file is replaced only by a complete one. The writer writes into a
// temporary file in the same folder, which takes the name in close() when
// something was written and every write succeeded; until then the existing
// file (or its absence) stays as it was, and after a failed write, a
// discard() or a close() with nothing written it stays for good, also when
// a signal that ends the process comes first (with installcleanup()). So a
// filter whose writer names its own source reads the source whole before
// it is replaced, and a filter that fails on a missing source destroys no
// destination: after a failed readmidi() call discard() unless a partial
// output is wanted. A link stays a link (the file at its end gets the
// content); a replaced file keeps its mode and, where the system lets it,
// its owner; a new one gets the mode a fresh creation would have. A device
// that can be repositioned (/dev/null) is written in place; a pipe, socket
// or terminal is refused, since the header is completed last.
// A name that cannot be created is reported once through error() as
// "cannot create NAME: reason" (or "cannot write NAME: it is a pipe or a
// terminal; give a file name") at the first writeheader(), begintrack() or
// close(); writefailed() and createfailed() are 1 from the constructor on
// and nothing is written anywhere. The same report, a failed move into
// place, leaves the temporary file removed and the destination as it was.
//
// The output stays well-formed whatever the caller passes:
// - A pending delta time above 0x0FFFFFFF, which no four-byte quantity
//   holds, is split: for every full 0x0FFFFFFF ticks an empty text event
//   (delta 0x0FFFFFFF, FF 01 00) is written, and the event carries the rest.
//   Within an open chunk this happens as the ticks are added, so sums past
//   32 bits keep their time too.
// - Events copied from a file declare only the bytes the file really holds
//   in the range; a raw event, whose bytes carry their own length field, is
//   not written at all (with a warning) when the file ends inside it.
// - A note message with a data byte of 0x80 or more always carries its
//   status byte, so that the byte cannot be read back as a status byte.
// - System exclusive lengths never go negative: a leading F0 of a call with
//   length 0 is skipped and the length stays 0.
// - An event is written only inside an open track chunk before its end of
//   track, and a channel message only on a channel from 0 to 15, which fits
//   the status byte's low nibble; anything else is refused with a warning
//   and writes nothing. A track chunk may begin anywhere, also without a
//   header; writeheader() once a chunk has been begun is refused, and a
//   second chunk in a file whose header says format 0 is written with a
//   warning. More than 65535 chunks, which the count cannot hold, are not
//   begun.
// - An argument its field cannot hold is refused with a warning naming the
//   call ("tempo: value out of range, not written") and nothing is written
//   for it: data bytes of channel messages 0 to 255 (a byte of 0x80 or
//   more is written as it came, see below), pitch bend and song position 0
//   to 0x3FFF, tempo 1 to 0xFFFFFF, key signature -7 to 7 and 0 or 1, time
//   signature and SMPTE fields as their bytes and bits hold them (rate 0 to
//   7 and hours 0 to 31 share a byte), meta types
//   0 to 255. A length without its data ("data missing") is refused too, and
//   a raw event whose bytes do not make one event of its status ("malformed
//   event"): channel and system messages with their exact number of data
//   bytes, meta events and escapes whose length field matches their length.
// - System exclusive messages of any length keep it.
// - close() patches the track count, the number of chunks begun (0 too),
//   only in a header this writer wrote.
//
// Numbers are assembled in local storage, so writers share no state but the
// `userunningstatus` switch.
class MidiWriter : public MidiStream {
public:
    explicit MidiWriter(const char* name);
    ~MidiWriter() override;

    // Finishes what the writer had attached, resets it and opens the stream
    // for writing: the named file created, or `file` written into (the mode
    // is ignored). Non-zero when a file is attached.
    int open(const char* name, std::FILE* file, unsigned char mode) override;
    // Completes the file (track count, open chunk), closes the stream and
    // puts a named file in place.
    void close() override;
    // Gives the file up: closes the stream and removes the temporary file, so
    // that the destination stays as it was (a device or a file passed in
    // keeps what was written). A pending report of a failed creation is
    // dropped. close() afterwards does nothing.
    void discard();
    // 1 when the named file could not be created or moved into place.
    int createfailed() const { return createfailed_; }
    // Makes the signals that end a process (SIGHUP, SIGINT, SIGTERM and the
    // like, not those of a fault in the program) remove the temporary files
    // of every writer before they end it; signals ignored stay ignored. The
    // library installs no handler unless asked: once per process.
    static void installcleanup();

    // Meta-event encoders that a subclass may replace.
    virtual void channelprefix(std::int16_t channel);
    virtual void midiport(std::int16_t port);
    virtual void sequencenumber(std::uint16_t number);
    virtual void smpteoffset(std::int16_t rate, std::int16_t hours, std::int16_t minutes, std::int16_t seconds,
                             std::int16_t frames, std::int16_t subframes);
    virtual void keysignature(std::int16_t sharpsflats, std::int16_t minor);
    // Called by deltatime() for 0x05000000 ticks or more; the default warns.
    virtual void largepause(std::uint32_t ticks);

    // Framing.
    void writeheader(std::int16_t format, std::int16_t ntracks, std::int16_t division);
    void begintrack();
    void endtrack();
    // Adds to the delta time written before the next event.
    void deltatime(std::uint32_t ticks)
    {
        // A sum below the warning's bound calls for neither the warning nor
        // a filler: added here.
        std::uint64_t total = static_cast<std::uint64_t>(pendingdelta_) + ticks;
        if (total < 0x05000000)
            pendingdelta_ = static_cast<std::uint32_t>(total);
        else
            addlargedelta(ticks);
    }

    // For a caller that writes many channel messages in a row, as a merge
    // of tracks copies them: the room left in the output window, with the
    // status the encoders compare the next one with. putchannel() writes
    // into it, and closerun() hands it back before any other call of this
    // writer; closing it again hands back nothing more.
    struct Run {
        unsigned char* at;
        unsigned char* end;
        std::int16_t laststatus;
    };
    // No room where the encoders would refuse a message, a delta time is
    // pending, running status is switched off, or the window must move
    // first.
    Run openrun();
    void closerun(Run& run);
    // Writes the channel message of `status` (0x80 to 0xEF) and its data
    // bytes at `data`, `ticks` after the last event, into `run` as the
    // encoder of its kind writes it (a note off under running status, say);
    // 0, having written nothing, when the encoders must see it: a data byte
    // of 0x80 or more, a delta time that calls for a warning, or too little
    // room.
    static int putchannel(Run& run, std::uint32_t ticks, std::int16_t status, const unsigned char* data);

    // Channel messages.
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity);
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity);
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t value);
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value);
    void programchange(std::int16_t channel, std::int16_t program);
    void channelpressure(std::int16_t channel, std::int16_t value);
    void pitchbend(std::int16_t channel, std::uint16_t value);
    // pitchbend() for a value as a reader passes it, its first data byte plus
    // 128 times the second, each byte up to 0xFF as a file may hold it: the
    // two 7-bit fields are taken from the value whatever its range, so that
    // a copy keeps every event of its source. The converter and the filters
    // forward through it.
    void copypitchbend(std::int16_t channel, std::uint16_t value);

    // System common and real-time messages.
    void songposition(std::uint16_t position);
    // songposition() for a value as a reader passes it, as copypitchbend().
    void copysongposition(std::uint16_t position);
    void songselect(std::uint8_t song);
    void tunerequest();
    void timingclock();
    void realtimestart();
    void realtimecontinue();
    void realtimestop();
    void activesensing();

    // Meta events and system exclusive messages.
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data);
    // The reader's text handler forwarded: the meta type decides what is
    // written, as metaevent(); the kind name is ignored (it may be null).
    void textevent(std::int16_t type, std::uint16_t length, const char* /*kind*/, const unsigned char* data)
    {
        metaevent(type, length, data);
    }
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length);
    void endoftrack();
    void sysex(std::uint16_t length, const unsigned char* data);
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length);
    void tempo(std::int32_t msperbeat);
    // The denominator is the note value itself, as the reader passes it
    // (4 for a quarter, 8 for an eighth): 1, 2, 4, ... 256, not the exponent.
    void timesignature(std::int16_t numerator, std::int16_t denom, std::int16_t clocks, std::int16_t n32nds);

    // Controller encoders: controlchange() with the controller's number.
    void bankselect(std::int16_t channel, std::int16_t value);
    void modulation(std::int16_t channel, std::int16_t value);
    void breathcontrol(std::int16_t channel, std::int16_t value);
    void footcontrol(std::int16_t channel, std::int16_t value);
    void portamentotime(std::int16_t channel, std::int16_t value);
    void dataentry(std::int16_t channel, std::int16_t value);
    void volume(std::int16_t channel, std::int16_t value);
    void pan(std::int16_t channel, std::int16_t value);
    void expression(std::int16_t channel, std::int16_t value);
    void bankselectlsb(std::int16_t channel, std::int16_t value);
    void sustain(std::int16_t channel, std::int16_t value);
    void reverb(std::int16_t channel, std::int16_t value);
    void chorus(std::int16_t channel, std::int16_t value);
    void dataincrement(std::int16_t channel, std::int16_t value);
    void datadecrement(std::int16_t channel, std::int16_t value);
    void rpnlsb(std::int16_t channel, std::int16_t value);
    void rpnmsb(std::int16_t channel, std::int16_t value);
    void pitchbendrange(std::int16_t channel, std::int16_t semitones);

    // Reset messages.
    void gmreset();
    void gsreset();
    void gsexit();
    void xgreset();

    // Events passed through as read.
    void rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data);
    void raweventfile(std::int16_t status, std::FILE* file, std::int32_t pos, std::int32_t length);

    // Byte primitives; each writes at the write position and advances it.
    void writebyte(int b);
    void writebytes(std::uint16_t count, const unsigned char* data);
    void writeword(std::uint16_t v);
    void writelong(std::uint32_t v);
    // 1 to 4 bytes; a value above 0x0FFFFFFF does not fit and is written as 0x0FFFFFFF.
    void writevarlen(std::uint32_t v);
    void writestatus(std::int16_t code);
    void writedelta();
    // Copies up to `length` bytes of `file` from `pos` on; the file position is kept.
    void copyfile(std::FILE* file, std::int32_t pos, std::int32_t length);
    void seek(std::int32_t pos);

    std::int32_t writepos() const { return writepos_; }

protected:
    std::int32_t trackchunk_ = -1;
    std::int32_t writepos_ = 0;
    std::int32_t tracks_ = 0;
    std::int16_t laststatus_ = -1;
    std::int16_t eotwritten_ = 0;
    std::uint32_t pendingdelta_ = 0;

private:
    // 1, with a warning naming `call`, when an event may not be written: no
    // chunk is open or its end of track is written, the channel is outside 0
    // to 15 or `data` (the data bytes OR-ed) outside 0 to 255. Events
    // without a channel or data pass 0.
    int refused(std::int16_t channel, std::int16_t data, const char* call);
    // refused() for an event whose arguments fit their fields only when `fits`.
    int refusedunless(bool fits, const char* call);
    // The warning of refused().
    void refuse(std::int16_t channel, const char* call);
    // Warns "CALL: WHY, not written".
    void refusecall(const char* call, const char* why);
    // sysexfile() for a message read whole into a block; 0, having written
    // nothing, when a read error calls for the general way.
    int sysexheld(std::FILE* file, std::int32_t pos, std::int32_t length);
    // deltatime() for ticks that warn or carry the sum beyond 0x0FFFFFFF.
    void addlargedelta(std::uint32_t ticks);
    // Writes the empty text events that carry a pending delta time beyond
    // 0x0FFFFFFF, leaving the rest pending.
    void writefillers();
    // The pending delta time, `status` under the running-status rule and
    // `count` (at most 8) bytes, assembled in the stream's window by one
    // request: what writedelta(), writestatus() and writebytes() write.
    void writemessage(std::int16_t status, const unsigned char* bytes, std::uint16_t count);
    // writemessage() of `status` and the low 14 bits of `value` as two 7-bit
    // bytes, the low ones first: a pitch bend's or a song position's data.
    void writesplit(std::int16_t status, std::uint16_t value)
    {
        const unsigned char bytes[] = {static_cast<unsigned char>(value & 0x7F),
                                       static_cast<unsigned char>(value >> 7 & 0x7F)};
        writemessage(status, bytes, 2);
    }
    // writemessage() after the caller has written any fillers the pending
    // delta time needs.
    void writeprepared(std::int16_t status, const unsigned char* bytes, std::uint16_t count);

    // Opens the named file `name` through a temporary file; 1 when attached.
    int opennamed(const char* name);
    // Records a failed creation for the report of reportcreate().
    void failcreate(const std::string& message);
    // Reports a failed creation once, through error().
    void reportcreate();
    // Closes the stream; with `keep`, puts the temporary file in place.
    void finish(int keep);

    // writeheader() has written the header since open(), and it says format 0.
    unsigned char headerwritten_ = 0;
    unsigned char formatzero_ = 0;
    unsigned char createfailed_ = 0;
    // The temporary file written, and the file it replaces; empty when the
    // file is written in place.
    std::string temppath_;
    std::string finalpath_;
    // The report of a failed creation not yet given.
    std::string pendingreport_;
    // The buffer of standard C I/O for the temporary file.
    char* iobuffer_ = nullptr;
};

// The channel messages carry most events of a file: their encoders are
// inline, so that a reader forwarding each event writes it without a call.

inline int MidiWriter::refused(std::int16_t channel, std::int16_t data, const char* call)
{
    // One test on the way of every event: the channel fits 4 bits and the
    // data 8 exactly when the OR of the channel and the data's high bits
    // does, so every condition folds into one unsigned comparison and two
    // flags. Negative values are large ones here.
    const unsigned bits =
        static_cast<std::uint16_t>(channel) | static_cast<unsigned>(static_cast<std::uint16_t>(data) >> 4);
    if ((bits > 15) | (trackchunk_ < 0) | (eotwritten_ != 0)) {
        refuse(channel, call);
        return 1;
    }
    return 0;
}

inline void MidiWriter::writemessage(std::int16_t status, const unsigned char* bytes, std::uint16_t count)
{
    // An event is a handful of bytes: one request to the stream instead of
    // one per delta time, status and data byte. Inline, so that each encoder
    // gets it with its own constant byte count.
    if (pendingdelta_ > 0x0FFFFFFF)
        writefillers();
    writeprepared(status, bytes, count);
}

inline void MidiWriter::writeprepared(std::int16_t status, const unsigned char* bytes, std::uint16_t count)
{
    std::uint32_t delta = pendingdelta_;
    pendingdelta_ = 0;
    bool withstatus = status > 0x9F || status != laststatus_ || !userunningstatus;
    laststatus_ = status;
    unsigned char* p;
    if (delta < 0x80) {
        // Most delta times are one byte.
        std::uint16_t size = static_cast<std::uint16_t>(1 + (withstatus ? 1 : 0) + count);
        if (!(p = writeaccess(writepos_, size)))
            return;
        writepos_ += size;
        *p++ = static_cast<unsigned char>(delta);
    } else {
        std::uint16_t deltabytes = delta < 0x4000 ? 2 : delta < 0x200000 ? 3 : 4;
        std::uint16_t size = static_cast<std::uint16_t>(deltabytes + (withstatus ? 1 : 0) + count);
        if (!(p = writeaccess(writepos_, size)))
            return;
        writepos_ += size;
        for (int shift = 7 * (deltabytes - 1); shift > 0; shift -= 7)
            *p++ = static_cast<unsigned char>(((delta >> shift) & 0x7F) | 0x80);
        *p++ = static_cast<unsigned char>(delta & 0x7F);
    }
    if (withstatus)
        *p++ = static_cast<unsigned char>(status);
    for (std::uint16_t i = 0; i < count; ++i)
        p[i] = bytes[i];
}

inline MidiWriter::Run MidiWriter::openrun()
{
    std::uint32_t room = 0;
    unsigned char* at = trackchunk_ >= 0 && !eotwritten_ && pendingdelta_ == 0 && userunningstatus
                            ? writespan(writepos_, room)
                            : nullptr;
    return {at, at ? at + room : nullptr, laststatus_};
}

inline void MidiWriter::closerun(Run& run)
{
    if (!run.at)
        return;
    // The window does not move while the run is open.
    const std::int32_t end = bufpos_ + static_cast<std::int32_t>(run.at - buffer_);
    if (end == writepos_)
        return;
    writepos_ = end;
    written(end);
    laststatus_ = run.laststatus;
}

inline int MidiWriter::putchannel(Run& run, std::uint32_t ticks, std::int16_t status, const unsigned char* data)
{
    // A delta time of four bytes, the status and two data bytes.
    if (run.end - run.at < 7)
        return 0;
    const bool two = (status & 0xE0) != 0xC0;
    if ((data[0] | (two ? data[1] : 0)) & 0x80)
        return 0;
    // Below the warning's bound, as deltatime() adds it to nothing pending.
    if (ticks >= 0x05000000)
        return 0;
    const std::int16_t kind = status & 0xF0;
    // As noteoff() chooses for 8n and for 9n of velocity 0.
    if (kind == 0x80 || (kind == 0x90 && data[1] == 0)) {
        const bool asnoteon = data[1] == 0 && run.laststatus >= 0x90 && run.laststatus <= 0x9F;
        status = static_cast<std::int16_t>((asnoteon ? 0x90 : 0x80) | (status & 0x0F));
    }
    const bool withstatus = status > 0x9F || status != run.laststatus;
    run.laststatus = status;
    unsigned char* p = run.at;
    if (ticks < 0x80) {
        *p++ = static_cast<unsigned char>(ticks);
    } else {
        const int deltabytes = ticks < 0x4000 ? 2 : ticks < 0x200000 ? 3 : 4;
        for (int shift = 7 * (deltabytes - 1); shift > 0; shift -= 7)
            *p++ = static_cast<unsigned char>(((ticks >> shift) & 0x7F) | 0x80);
        *p++ = static_cast<unsigned char>(ticks & 0x7F);
    }
    if (withstatus)
        *p++ = static_cast<unsigned char>(status);
    *p++ = data[0];
    if (two)
        *p++ = data[1];
    run.at = p;
    return 1;
}

inline void MidiWriter::noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    if (refused(channel, note | velocity, "noteoff"))
        return;
    // The fillers of a long pause end any run of note messages: written
    // before the status is chosen.
    if (pendingdelta_ > 0x0FFFFFFF)
        writefillers();
    // After any note on a zero-velocity note off is written as a note on,
    // which keeps runs of note messages under running status.
    std::int16_t status = velocity == 0 && laststatus_ >= 0x90 && laststatus_ <= 0x9F ? 0x90 : 0x80;
    // A data byte of 0x80 or more after an omitted status byte would be read
    // back as a status byte of its own.
    if ((note | velocity) & 0x80)
        laststatus_ = -1;
    const unsigned char bytes[] = {static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)};
    writeprepared(static_cast<std::int16_t>(status + channel), bytes, 2);
}

inline void MidiWriter::noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    if (refused(channel, note | velocity, "noteon"))
        return;
    if ((note | velocity) & 0x80)
        laststatus_ = -1;
    const unsigned char bytes[] = {static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)};
    writemessage(static_cast<std::int16_t>(0x90 + channel), bytes, 2);
}

inline void MidiWriter::keypressure(std::int16_t channel, std::int16_t note, std::int16_t value)
{
    if (refused(channel, note | value, "keypressure"))
        return;
    const unsigned char bytes[] = {static_cast<unsigned char>(note), static_cast<unsigned char>(value)};
    writemessage(static_cast<std::int16_t>(0xA0 + channel), bytes, 2);
}

inline void MidiWriter::controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value)
{
    if (refused(channel, controller | value, "controlchange"))
        return;
    const unsigned char bytes[] = {static_cast<unsigned char>(controller), static_cast<unsigned char>(value)};
    writemessage(static_cast<std::int16_t>(0xB0 + channel), bytes, 2);
}

inline void MidiWriter::programchange(std::int16_t channel, std::int16_t program)
{
    if (refused(channel, program, "programchange"))
        return;
    const unsigned char bytes[] = {static_cast<unsigned char>(program)};
    writemessage(static_cast<std::int16_t>(0xC0 + channel), bytes, 1);
}

inline void MidiWriter::channelpressure(std::int16_t channel, std::int16_t value)
{
    if (refused(channel, value, "channelpressure"))
        return;
    const unsigned char bytes[] = {static_cast<unsigned char>(value)};
    writemessage(static_cast<std::int16_t>(0xD0 + channel), bytes, 1);
}

inline void MidiWriter::pitchbend(std::int16_t channel, std::uint16_t value)
{
    // 14 bits: the value shifted by 6 fits the data's 8.
    if (refused(channel, static_cast<std::int16_t>(value >> 6), "pitchbend"))
        return;
    writesplit(static_cast<std::int16_t>(0xE0 + channel), value);
}

inline void MidiWriter::copypitchbend(std::int16_t channel, std::uint16_t value)
{
    if (refused(channel, 0, "pitchbend"))
        return;
    writesplit(static_cast<std::int16_t>(0xE0 + channel), value);
}

#endif

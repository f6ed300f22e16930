#ifndef SMFKIT_MIDIREADER_H
#define SMFKIT_MIDIREADER_H

#include <cstdint>
#include <cstdio>

#include "smfkit/midistream.h"

// 1 when the system exclusive data match the reset pattern (a leading F0 of
// the pattern is skipped; a device byte 1x of the pattern matches 10 to 1F).
int sysexmatch(const unsigned char* pattern, const unsigned char* data, std::uint16_t count);

// Reads a Standard MIDI File and reports every event through one virtual
// handler per event kind. Derive from it and replace the handlers you need;
// the defaults do nothing, or forward to a more general handler. Mark every
// replaced handler `override`: a handler declared with other argument types
// is a new function that the reader never calls, and `override` makes the
// compiler say so.
//
// A reader never creates, truncates or writes its file: loadmode reads the
// whole file into one buffer, and every other mode (readmode, writemode or
// any unknown value) reads through a 1024-byte window like readmode.
//
// readmidi() reads the whole file: header(), then per track trackstart(),
// per event deltatime() and the event's handler, then trackdone(), and
// finally endofmidi(). A reader whose file could not be opened reports that
// through error() ("cannot open NAME: REASON", the system's reason at open;
// "no midi file to read" when it was given no name) and returns 0;
// readheader() alone returns 0 silently, for callers that test filehandle().
//
// To drive the parser yourself, event by event (one reader per track, or
// runningstatus_ = -1 when moving to another track):
//   1. seek(start) to the track's first delta time, the start of the
//      chunk's data 8 bytes after "MTrk". A first pass with optskipevents
//      finds them: during trackstart() midipos() is the data start, and
//      `length` the chunk length.
//   2. While midipos() < trackend: readvarlen() reads the delta time and
//      leaves midipos() at the event; readevent(trackend) parses that one
//      event, calls its handler and leaves midipos() at the next delta time.
//      It returns the bytes the event took, 0 on failure: stop there.
//   `trackend` is the position just past the chunk's data (data start plus
//   chunk length); it bounds meta and system exclusive data.
// abstime_ and the millisecond clock are kept by readtrack() only.
//
// Data handed to a handler in memory point into the reader's buffer (in two
// cases a short local copy) and are valid only during the call. Data too long
// for the buffer are handed over as the open file, a position and a length;
// the handler may move the file position, the reader repositions before every
// read.
//
// `failed_` is sticky: once set (at an unexpected end of file, or by a
// handler), readtrack() and readevent() return 0 at once.
//
// Where the reader is, during warning() and error() as during any handler,
// so that a program reading many files can say where a problem lies (the
// messages say only what): filename() names the file; tracknumber_ is the
// track being read (1 to the track count under readmidi(), 0 while the
// header is read); abstime_ is the tick of the event being read, its delta
// time added; eventstart_ is the byte position where that event begins
// (after its delta time; the chunk's start at a problem with the chunk
// itself); midipos() is how far reading got. MergedReader keeps the same
// meaning for the event being merged.
class MidiReader : public MidiStream {
public:
    MidiReader(const char* name, std::FILE* file, unsigned char mode);
    ~MidiReader() override;

    // Resets the reader's members and attaches the file for reading (see the
    // modes above); 1 when attached.
    int open(const char* name, std::FILE* file, unsigned char mode) override;

    // Header, then every announced track; 1 on success.
    virtual int readmidi();
    // Finds and checks the header chunk, calls header(); 1 on success.
    virtual int readheader();
    // Reads one track chunk at the current position; 1 on success.
    virtual int readtrack(std::int16_t track);
    // Parses one event at the current position; its size in bytes, 0 on failure.
    virtual std::int32_t readevent(std::int32_t trackend);

    // A valid header chunk was read.
    virtual void header(std::int16_t /*format*/, std::int16_t /*ntracks*/, std::int16_t /*division*/) {}
    // A track chunk's identifier and length were read; midipos() is its data start.
    virtual void trackstart(std::int16_t /*track*/, std::uint32_t /*length*/, std::int16_t /*channel*/) {}
    // A track was parsed to its end without being stopped.
    virtual void trackdone(std::int16_t /*track*/) {}
    // The delta time before the next event (below 0x05000000).
    virtual void deltatime(std::uint32_t /*ticks*/) {}
    // An event routed raw by the options; data follow the status byte.
    virtual void rawevent(std::int16_t /*status*/, std::uint16_t /*length*/, const unsigned char* /*data*/) {}
    // A raw meta event or system exclusive message whose data stay in the file.
    virtual void raweventfile(std::int16_t /*status*/, std::FILE* /*file*/, std::int32_t /*pos*/,
                              std::int32_t /*length*/)
    {}
    // A meta event passed generically.
    virtual void metaevent(std::int16_t /*type*/, std::uint16_t /*length*/, const unsigned char* /*data*/) {}
    // A meta event whose data stay in the file.
    virtual void metaeventfile(std::int16_t /*type*/, std::FILE* /*file*/, std::int32_t /*pos*/,
                               std::int32_t /*length*/)
    {}
    // A text meta event, types 1 to 15; kind is null for types 8 to 15.
    virtual void textevent(std::int16_t /*type*/, std::uint16_t /*length*/, const char* /*kind*/,
                           const unsigned char* /*data*/)
    {}
    // The end-of-track meta event FF 2F.
    virtual void endoftrack() {}
    // FF 20 with one data byte.
    virtual void channelprefix(std::int16_t /*channel*/) {}
    // FF 21 with one data byte.
    virtual void midiport(std::int16_t /*port*/) {}
    // FF 00 with two data bytes.
    virtual void sequencenumber(std::uint16_t /*number*/) {}
    // FF 54 with five data bytes.
    virtual void smpteoffset(std::int16_t /*rate*/, std::int16_t /*hours*/, std::int16_t /*minutes*/,
                             std::int16_t /*seconds*/, std::int16_t /*frames*/, std::int16_t /*subframes*/)
    {}
    // FF 58 with four data bytes. The denominator is the note value itself
    // (4 for a quarter, 8 for an eighth), not the exponent stored in the file.
    virtual void timesignature(std::int16_t /*numerator*/, std::int16_t /*denominator*/, std::int16_t /*clocks*/,
                               std::int16_t /*n32nds*/)
    {}
    // FF 51: microseconds per quarter note.
    virtual void tempo(std::int32_t /*msperbeat*/) {}
    // FF 59 with two valid data bytes.
    virtual void keysignature(std::int16_t /*sharpsflats*/, std::int16_t /*minor*/) {}
    // Cn.
    virtual void programchange(std::int16_t /*channel*/, std::int16_t /*program*/) {}
    // Bn with optcontrolchange, or a controller without its own handler.
    virtual void controlchange(std::int16_t /*channel*/, std::int16_t /*controller*/, std::int16_t /*value*/) {}
    // Controller handlers; each default forwards to controlchange().
    virtual void bankselect(std::int16_t channel, std::int16_t value);
    virtual void modulation(std::int16_t channel, std::int16_t value);
    virtual void breathcontrol(std::int16_t channel, std::int16_t value);
    virtual void footcontrol(std::int16_t channel, std::int16_t value);
    virtual void portamentotime(std::int16_t channel, std::int16_t value);
    virtual void dataentry(std::int16_t channel, std::int16_t value);
    virtual void volume(std::int16_t channel, std::int16_t value);
    virtual void pan(std::int16_t channel, std::int16_t value);
    virtual void expression(std::int16_t channel, std::int16_t value);
    virtual void bankselectlsb(std::int16_t channel, std::int16_t value);
    virtual void sustain(std::int16_t channel, std::int16_t value);
    virtual void reverb(std::int16_t channel, std::int16_t value);
    virtual void chorus(std::int16_t channel, std::int16_t value);
    virtual void dataincrement(std::int16_t channel, std::int16_t value);
    virtual void datadecrement(std::int16_t channel, std::int16_t value);
    virtual void rpnlsb(std::int16_t channel, std::int16_t value);
    virtual void rpnmsb(std::int16_t channel, std::int16_t value);
    // The RPN 0 sequence; the default replays it as rpnmsb, rpnlsb, dataentry.
    virtual void pitchbendrange(std::int16_t channel, std::int16_t semitones);
    // 9n with a velocity other than 0.
    virtual void noteon(std::int16_t /*channel*/, std::int16_t /*note*/, std::int16_t /*velocity*/) {}
    // 8n, or 9n with velocity 0.
    virtual void noteoff(std::int16_t /*channel*/, std::int16_t /*note*/, std::int16_t /*velocity*/) {}
    // En: first data byte plus 128 times the second.
    virtual void pitchbend(std::int16_t /*channel*/, std::uint16_t /*value*/) {}
    // An.
    virtual void keypressure(std::int16_t /*channel*/, std::int16_t /*note*/, std::int16_t /*pressure*/) {}
    // Dn.
    virtual void channelpressure(std::int16_t /*channel*/, std::int16_t /*pressure*/) {}
    // F2.
    virtual void songposition(std::uint16_t /*position*/) {}
    // F3.
    virtual void songselect(std::uint8_t /*song*/) {}
    // F6.
    virtual void tunerequest() {}
    // F8.
    virtual void timingclock() {}
    // FA.
    virtual void realtimestart() {}
    // FB.
    virtual void realtimecontinue() {}
    // FC.
    virtual void realtimestop() {}
    // FE.
    virtual void activesensing() {}
    // System exclusive data in memory, ending with F7, not a reset message.
    virtual void sysex(std::uint16_t /*length*/, const unsigned char* /*data*/) {}
    // System exclusive data left in the file.
    virtual void sysexfile(std::FILE* /*file*/, std::int32_t /*pos*/, std::int32_t /*length*/) {}
    // The XG system-on message.
    virtual void xgreset() {}
    // The General MIDI system-on message.
    virtual void gmreset() {}
    // The GS reset message.
    virtual void gsreset() {}
    // The GS mode-off message.
    virtual void gsexit() {}
    // readmidi() has read every track.
    virtual void endofmidi() {}
    // An unrealistically large pause; reading of the track stops unless the
    // handler clears trackstop_ (a copy that keeps every event). Default warns.
    virtual void largepause(std::uint32_t ticks);
    // The share of the file read, in whole percent, changed.
    virtual void progress(std::int16_t /*percent*/) {}

    // `count` bytes at the current position without advancing, or null.
    virtual const unsigned char* peek(std::uint16_t count);

    std::int32_t midipos() const { return midipos_; }
    // Sets the position; a negative one is ignored.
    void seek(std::int32_t pos)
    {
        if (pos >= 0)
            midipos_ = pos;
    }
    // Advances by `count`; 0 when that would pass the end of the file.
    int skip(std::int32_t count);
    // `count` bytes at the position, advancing past them; null (reported) when unavailable.
    const unsigned char* readbytes(std::uint16_t count)
    {
        const unsigned char* p = peek(count);
        if (!p)
            return readfailed(count);
        midipos_ += count;
        return p;
    }
    // The next byte 0 to 255, or -1.
    std::int16_t readbyte()
    {
        const unsigned char* p = readbytes(1);
        return p ? p[0] : -1;
    }
    // Big-endian numbers; 0 when unavailable.
    std::uint16_t readword();
    std::int32_t read24();
    std::uint32_t readlong();
    // A variable-length quantity of at most four bytes.
    std::uint32_t readvarlen()
    {
        // Most quantities are a single byte: served here.
        const unsigned char* p = peek(1);
        if (p && p[0] < 0x80) {
            ++midipos_;
            varlenbytes_ = 1;
            return p[0];
        }
        return readvarlenfrom(p);
    }
    // Offset of "MThd" within the search reach, or -1.
    std::int32_t findheader();
    // Channel used by the messages in the first window of a track: 0-15, -1 none, -2 several.
    std::int16_t scanchannel(std::uint32_t length);
    // Data length of the F0/F7 event whose status byte was just read, or 0.
    std::int32_t findsysexlength(std::int32_t maxlength);
    // Hands a meta event held in memory to its specific handler as reading
    // decodes it (text events, sequence number, channel prefix, port, tempo
    // from its first three bytes, SMPTE offset, time and key signatures); 0,
    // calling nothing, for any other type (the end of track included) or
    // bytes its handler cannot take. For filters that receive meta events
    // generically and still call the handlers a subclass replaced.
    int decodemeta(std::int16_t type, std::uint16_t count, const unsigned char* data);
    // The same for a control change with a handler of its own (the RPN 0
    // sequence aside, which needs the events after it).
    int decodecontroller(std::int16_t channel, std::int16_t controller, std::int16_t value);
    // The same for a system exclusive message (after F0) that is one of the
    // reset messages; with `exact`, only the bytes the writer's encoders
    // write (device 10 for the GS and XG messages), else any device.
    int decodereset(std::uint16_t count, const unsigned char* data, bool exact);
    // Advances the millisecond clock by `ticks` at the current tempo; a pause
    // too long in time is judged by largepause() unless `judged` says it was.
    void addtime(std::uint32_t ticks, bool judged = false);

    // Bits of options_, set by a subclass's constructor before reading:
    // Every control change goes to controlchange(); no controller handlers, no pitchbendrange().
    static constexpr std::uint16_t optcontrolchange = 0x0001;
    // readtrack() parses no events: only trackstart() for each chunk, then on to its end.
    static constexpr std::uint16_t optskipevents = 0x0002;
    // Every meta event but end of track goes to metaevent() or metaeventfile().
    static constexpr std::uint16_t optgenericmeta = 0x0004;
    // System exclusive messages are not recognised as reset messages (with optraw: rawevent()).
    static constexpr std::uint16_t optnoresets = 0x0008;
    // Note on and note off go to rawevent().
    static constexpr std::uint16_t optrawnotes = 0x0010;
    // Polyphonic key pressure goes to rawevent().
    static constexpr std::uint16_t optrawkeypressure = 0x0020;
    // Control change goes to rawevent() (before optcontrolchange is looked at).
    static constexpr std::uint16_t optrawcontrol = 0x0040;
    // Program change goes to rawevent().
    static constexpr std::uint16_t optrawprogram = 0x0080;
    // Channel pressure goes to rawevent().
    static constexpr std::uint16_t optrawchannelpressure = 0x0100;
    // Pitch bend goes to rawevent().
    static constexpr std::uint16_t optrawpitchbend = 0x0200;
    // Everything but channel messages goes to rawevent() or raweventfile() as in the file.
    static constexpr std::uint16_t optraw = 0x0400;

    // Option bits (opt... above); 0 after construction.
    std::uint16_t options_ = 0;
    // Format word of the header: 0, 1 or 2.
    std::int16_t format_ = 0;
    // Number of tracks the header announces.
    std::int16_t ntracks_ = 0;
    // Division word of the header: ticks per quarter note when positive;
    // a negative (time-code) division is kept as read.
    std::int16_t unitsperbeat_ = 0;
    // Track being read: 1 to ntracks_ under readmidi(); a caller driving
    // readevent() may number its tracks as it likes (warnings print it).
    std::int16_t tracknumber_ = 0;
    // Channel of the current track's channel messages, as found in its first
    // window when the chunk starts: 0 to 15, -1 none (or optskipevents), -2 several.
    std::int16_t trackchannel_ = -1;
    // The current event's tick within its track, restarting with every
    // track; during deltatime() still the previous event's time.
    std::int32_t abstime_ = 0;
    // The same time in whole milliseconds, each delta time taken at the tempo
    // msperbeat_ held when it was read: it follows only the tempo events of
    // the track read so far (smfkit/mergedreader.h has a clock that honours
    // them all).
    std::int32_t millis_ = 0;
    // Fraction of a millisecond carried to the next tick, in 1/timebase_ milliseconds.
    std::uint32_t millisrest_ = 0;
    // unitsperbeat_ x 1000: turns microseconds per quarter note into milliseconds per tick.
    std::int32_t timebase_ = 0;
    // Current tempo in MICROseconds per quarter note, despite the name:
    // 500000 (120 beats per minute) after each header, then each tempo event's value.
    std::int32_t msperbeat_ = 0;
    // Last percentage passed to progress().
    std::int16_t percent_ = -1;
    // Status byte that running status repeats; -1 for none.
    std::int16_t runningstatus_ = -1;
    // Length field of the chunk being read.
    std::uint32_t chunklength_ = 0;
    // 1 stops the current track: readtrack() skips to the chunk's end
    // without trackdone() and goes on with the next track.
    unsigned char trackstop_ = 0;
    // Sticky failure: once set (at an unexpected end of file, or by a handler
    // or error() override to stop reading), readtrack() and readevent()
    // return 0 at once. Cleared by readmidi() and readheader().
    unsigned char failed_ = 0;
    // Position of the chunk being read ("MThd", then the track's data start).
    std::int32_t chunkstart_ = 0;
    // Position where the current event began.
    std::int32_t eventstart_ = 0;
    // Current read position, as midipos() returns it.
    std::int32_t midipos_ = 0;
    // Bytes the last readvarlen() took.
    std::uint8_t varlenbytes_ = 0;

protected:
    // Reports through error() why no file is attached.
    void reportunattached();
    // readevent() for `reader`, a MidiReader or a final subclass; such a
    // subclass may call it from its own readevent() to have its handlers and
    // window reads bound at compile time (smfkit/midireader_parse.h).
    template <class Reader>
    static std::int32_t parseevent(Reader& reader, std::int32_t trackend);
    // The part of parseevent() for a channel message at midipos_, whose
    // three bytes from `p` the window holds: parses it as readevent() does
    // and returns the bytes it took from `p` (a handler may read on), or 0,
    // having done nothing, when the bytes begin no channel message.
    template <class Reader>
    static std::int32_t parsewindowed(Reader& reader, const unsigned char* p);
    // The data bytes of a channel message with this status: 1 or 2.
    static std::uint16_t datacount(std::int16_t status);
    // Calls the handler of a channel message whose data bytes were read.
    template <class Reader>
    static int dispatchchannel(Reader& reader, std::int16_t status, const unsigned char* data);

private:
    // The system's reason (errno) when open() attached no file; 0 when it did
    // or when no name was given.
    int openerror_ = 0;

    // readbytes() when peek() found no `count` bytes: reports, null.
    const unsigned char* readfailed(std::uint16_t count);
    // readvarlen() from its first byte as peek() gave it (null when none).
    std::uint32_t readvarlenfrom(const unsigned char* first);
    // 1 when `Reader` is final and keeps the library's peek(): parseevent()
    // then reads its window directly.
    template <class Reader>
    static constexpr bool readswindow();
    // peek() and readbytes() inside parseevent().
    template <class Reader>
    static const unsigned char* parsepeek(Reader& reader, std::uint16_t count);
    template <class Reader>
    static const unsigned char* parsebytes(Reader& reader, std::uint16_t count);
    // The parts of readevent(); each 1 when a handler was called, 0 on failure.
    template <class Reader>
    static int parsechannelmessage(Reader& reader, std::int16_t status);
    template <class Reader>
    static int parsecontrol(Reader& reader, std::int16_t status, const unsigned char* data);
    int readsystemmessage(std::int16_t status);
    int readmeta(std::int32_t trackend);
    int readsysex(std::int32_t trackend);
    // seek() to a position computed in 64 bits, limited to the 32-bit range.
    void seekclamped(std::int64_t pos);
};

#endif

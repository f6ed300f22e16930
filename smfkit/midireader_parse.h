#ifndef SMFKIT_MIDIREADER_PARSE_H
#define SMFKIT_MIDIREADER_PARSE_H

// The event parser behind MidiReader::readevent(), written once for any
// reader class. MidiReader instantiates it for itself, so that peek() and
// every handler are called through the virtual table as a subclass expects.
// A final subclass that keeps the library's peek() may instantiate it for
// itself in its own readevent(): its handlers are then bound, and can be
// inlined, when it is compiled, and its reads go straight to its window.

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "smfkit/midireader.h"

template <class Reader>
constexpr bool MidiReader::readswindow()
{
    // The class's own peek() is the library's exactly when taking its
    // address names MidiReader; no further class can replace it when final.
    return std::is_final_v<Reader> &&
           std::is_same_v<decltype(&Reader::peek), const unsigned char* (MidiReader::*)(std::uint16_t)>;
}

template <class Reader>
inline const unsigned char* MidiReader::parsepeek(Reader& reader, std::uint16_t count)
{
    if constexpr (readswindow<Reader>())
        return reader.access(reader.midipos_, count);
    else
        return reader.peek(count);
}

template <class Reader>
inline const unsigned char* MidiReader::parsebytes(Reader& reader, std::uint16_t count)
{
    const unsigned char* p = parsepeek(reader, count);
    if (!p)
        return reader.readfailed(count);
    reader.midipos_ += count;
    return p;
}

inline std::uint16_t MidiReader::datacount(std::int16_t status)
{
    // Cn and Dn take one byte: their high nibbles alone are 110x.
    return static_cast<std::uint16_t>(2 - ((status & 0xE0) == 0xC0));
}

template <class Reader>
std::int32_t MidiReader::parseevent(Reader& reader, std::int32_t trackend)
{
    if (reader.failed_)
        return 0;
    reader.eventstart_ = reader.midipos_;

    if constexpr (readswindow<Reader>()) {
        // A channel message takes at most three bytes: when the window holds
        // them, one access serves status and data.
        if (const unsigned char* p = reader.access(reader.midipos_, 3)) {
            if (parsewindowed(reader, p))
                return reader.midipos_ - reader.eventstart_;
        }
    }

    std::int16_t status;
    const unsigned char* next = parsepeek(reader, 1);
    if (next && next[0] < 0x80 && reader.runningstatus_ != -1) {
        status = reader.runningstatus_;
    } else {
        const unsigned char* p = parsebytes(reader, 1);
        if (!p)
            return 0;
        status = p[0];
    }

    int parsed;
    if (status < 0x80) {
        char text[64];
        std::snprintf(text, sizeof text, "illegal midi command %02X", static_cast<unsigned>(status));
        reader.error(text);
        return 0;
    } else if (status < 0xF0) {
        parsed = parsechannelmessage(reader, status);
    } else if (status == 0xF0 || status == 0xF7) {
        parsed = reader.readsysex(trackend);
    } else if (status == 0xFF) {
        parsed = reader.readmeta(trackend);
    } else {
        parsed = reader.readsystemmessage(status);
    }
    return parsed ? reader.midipos_ - reader.eventstart_ : 0;
}

template <class Reader>
inline std::int32_t MidiReader::parsewindowed(Reader& reader, const unsigned char* p)
{
    // Read as parseevent() reads it byte by byte.
    // Data first and no running status (-1) leave no channel status.
    const bool running = p[0] < 0x80;
    const std::int16_t status = running ? reader.runningstatus_ : p[0];
    if (status < 0x80 || status >= 0xF0)
        return 0;
    const std::int32_t length = (running ? 0 : 1) + datacount(status);
    reader.midipos_ += length;
    reader.runningstatus_ = status;
    dispatchchannel(reader, status, running ? p : p + 1);
    return length;
}

template <class Reader>
int MidiReader::parsechannelmessage(Reader& reader, std::int16_t status)
{
    const unsigned char* data = parsebytes(reader, datacount(status));
    if (!data)
        return 0;
    reader.runningstatus_ = status;
    return dispatchchannel(reader, status, data);
}

template <class Reader>
int MidiReader::dispatchchannel(Reader& reader, std::int16_t status, const unsigned char* data)
{
    const std::int16_t channel = status & 0x0F;
    const std::int16_t kind = status & 0xF0;

    // Out-of-range data bytes are reported, then passed on unmasked for the
    // handler to judge.
    switch (kind) {
    case 0x80:
    case 0x90:
        if (data[0] >= 0x80)
            reader.warning("invalid note value used");
        if (data[1] >= 0x80)
            reader.warning("invalid note velocity used");
        if (reader.options_ & MidiReader::optrawnotes)
            reader.rawevent(status, 2, data);
        else if (kind == 0x80 || data[1] == 0)
            reader.noteoff(channel, data[0], data[1]);
        else
            reader.noteon(channel, data[0], data[1]);
        break;
    case 0xA0:
        if (reader.options_ & MidiReader::optrawkeypressure)
            reader.rawevent(status, 2, data);
        else
            reader.keypressure(channel, data[0], data[1]);
        break;
    case 0xB0:
        if (data[1] >= 0x80)
            reader.warning("invalid control value used");
        return parsecontrol(reader, status, data);
    case 0xC0:
        if (data[0] >= 0x80)
            reader.warning("invalid program used");
        if (reader.options_ & MidiReader::optrawprogram)
            reader.rawevent(status, 1, data);
        else
            reader.programchange(channel, data[0]);
        break;
    case 0xD0:
        if (reader.options_ & MidiReader::optrawchannelpressure)
            reader.rawevent(status, 1, data);
        else
            reader.channelpressure(channel, data[0]);
        break;
    default: // 0xE0
        if (reader.options_ & MidiReader::optrawpitchbend)
            reader.rawevent(status, 2, data);
        else
            reader.pitchbend(channel, static_cast<std::uint16_t>(data[0] + 128 * data[1]));
        break;
    }
    return 1;
}

template <class Reader>
int MidiReader::parsecontrol(Reader& reader, std::int16_t status, const unsigned char* data)
{
    const std::int16_t channel = status & 0x0F;
    // Copied: the look-ahead below may move the buffer window.
    unsigned char pair[2] = {data[0], data[1]};
    const std::int16_t controller = pair[0];
    const std::int16_t value = pair[1];

    if (reader.options_ & MidiReader::optrawcontrol) {
        reader.rawevent(status, 2, pair);
        return 1;
    }
    if (reader.options_ & MidiReader::optcontrolchange) {
        reader.controlchange(channel, controller, value);
        return 1;
    }
    switch (controller) {
    case 0: reader.bankselect(channel, value); break;
    case 1: reader.modulation(channel, value); break;
    case 2: reader.breathcontrol(channel, value); break;
    case 4: reader.footcontrol(channel, value); break;
    case 5: reader.portamentotime(channel, value); break;
    case 6: reader.dataentry(channel, value); break;
    case 7: reader.volume(channel, value); break;
    case 10: reader.pan(channel, value); break;
    case 11: reader.expression(channel, value); break;
    case 32: reader.bankselectlsb(channel, value); break;
    case 64: reader.sustain(channel, value); break;
    case 91: reader.reverb(channel, value); break;
    case 93: reader.chorus(channel, value); break;
    case 96: reader.dataincrement(channel, value); break;
    case 97: reader.datadecrement(channel, value); break;
    case 100: reader.rpnlsb(channel, value); break;
    case 101:
        if (value == 0) {
            // RPN 0 as sequencers write it: 101=0, 100=0, 6=v, each with a
            // zero delta and its own status byte, taken as one event.
            const unsigned char* p = parsepeek(reader, 8);
            if (p && p[0] == 0x00 && p[1] == status && p[2] == 0x64 && p[3] == 0x00 && p[4] == 0x00 && p[5] == status &&
                p[6] == 0x06) {
                const std::int16_t semitones = p[7];
                parsebytes(reader, 8);
                reader.pitchbendrange(channel, semitones);
                break;
            }
        }
        reader.rpnmsb(channel, value);
        break;
    default: reader.controlchange(channel, controller, value); break;
    }
    return 1;
}

#endif

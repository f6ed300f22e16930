#include "smfkit/midireader.h"

#include <cstdio>

std::int32_t MidiReader::readevent(std::int32_t trackend)
{
    if (failed_)
        return 0;
    eventstart_ = midipos_;

    std::int16_t status;
    const unsigned char* next = peek(1);
    if (next && next[0] < 0x80 && runningstatus_ != -1) {
        status = runningstatus_;
    } else {
        status = readbyte();
        if (status < 0)
            return 0;
    }

    int parsed;
    if (status < 0x80) {
        char text[64];
        std::snprintf(text, sizeof text, "illegal midi command %02X", static_cast<unsigned>(status));
        error(text);
        return 0;
    } else if (status < 0xF0) {
        parsed = readchannelmessage(status);
    } else if (status == 0xF0 || status == 0xF7) {
        parsed = readsysex(trackend);
    } else if (status == 0xFF) {
        parsed = readmeta(trackend);
    } else {
        parsed = readsystemmessage(status);
    }
    return parsed ? midipos_ - eventstart_ : 0;
}

int MidiReader::readchannelmessage(std::int16_t status)
{
    const std::int16_t channel = status & 0x0F;
    const std::int16_t kind = status & 0xF0;
    const std::uint16_t count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    const unsigned char* data = readbytes(count);
    if (!data)
        return 0;
    runningstatus_ = status;

    // Out-of-range data bytes are reported, then passed on unmasked for the
    // handler to judge.
    switch (kind) {
    case 0x80:
    case 0x90:
        if (data[0] >= 0x80)
            warning("invalid note value used");
        if (data[1] >= 0x80)
            warning("invalid note velocity used");
        if (options_ & optrawnotes)
            rawevent(status, 2, data);
        else if (kind == 0x80 || data[1] == 0)
            noteoff(channel, data[0], data[1]);
        else
            noteon(channel, data[0], data[1]);
        break;
    case 0xA0:
        if (options_ & optrawkeypressure)
            rawevent(status, 2, data);
        else
            keypressure(channel, data[0], data[1]);
        break;
    case 0xB0:
        if (data[1] >= 0x80)
            warning("invalid control value used");
        return readcontrol(status, data);
    case 0xC0:
        if (data[0] >= 0x80)
            warning("invalid program used");
        if (options_ & optrawprogram)
            rawevent(status, 1, data);
        else
            programchange(channel, data[0]);
        break;
    case 0xD0:
        if (options_ & optrawchannelpressure)
            rawevent(status, 1, data);
        else
            channelpressure(channel, data[0]);
        break;
    default: // 0xE0
        if (options_ & optrawpitchbend)
            rawevent(status, 2, data);
        else
            pitchbend(channel, static_cast<std::uint16_t>(data[0] + 128 * data[1]));
        break;
    }
    return 1;
}

int MidiReader::readcontrol(std::int16_t status, const unsigned char* data)
{
    const std::int16_t channel = status & 0x0F;
    // Copied: the look-ahead below may move the buffer window.
    unsigned char pair[2] = {data[0], data[1]};
    const std::int16_t controller = pair[0];
    const std::int16_t value = pair[1];

    if (options_ & optrawcontrol) {
        rawevent(status, 2, pair);
        return 1;
    }
    if (options_ & optcontrolchange) {
        controlchange(channel, controller, value);
        return 1;
    }
    switch (controller) {
    case 0: bankselect(channel, value); break;
    case 1: modulation(channel, value); break;
    case 2: breathcontrol(channel, value); break;
    case 4: footcontrol(channel, value); break;
    case 5: portamentotime(channel, value); break;
    case 6: dataentry(channel, value); break;
    case 7: volume(channel, value); break;
    case 10: pan(channel, value); break;
    case 11: expression(channel, value); break;
    case 32: bankselectlsb(channel, value); break;
    case 64: sustain(channel, value); break;
    case 91: reverb(channel, value); break;
    case 93: chorus(channel, value); break;
    case 96: dataincrement(channel, value); break;
    case 97: datadecrement(channel, value); break;
    case 100: rpnlsb(channel, value); break;
    case 101:
        if (value == 0) {
            // RPN 0 as sequencers write it: 101=0, 100=0, 6=v, each with a
            // zero delta and its own status byte, taken as one event.
            const unsigned char* p = peek(8);
            if (p && p[0] == 0x00 && p[1] == status && p[2] == 0x64 && p[3] == 0x00 && p[4] == 0x00 && p[5] == status &&
                p[6] == 0x06) {
                const std::int16_t semitones = p[7];
                readbytes(8);
                pitchbendrange(channel, semitones);
                break;
            }
        }
        rpnmsb(channel, value);
        break;
    default: controlchange(channel, controller, value); break;
    }
    return 1;
}

int MidiReader::readsystemmessage(std::int16_t status)
{
    const bool raw = (options_ & optraw) != 0;
    const unsigned char* data = nullptr;
    switch (status) {
    case 0xF2:
        if (!(data = readbytes(2)))
            return 0;
        if (raw)
            rawevent(status, 2, data);
        else
            songposition(static_cast<std::uint16_t>(data[0] + 128 * data[1]));
        return 1;
    case 0xF3:
        if (!(data = readbytes(1)))
            return 0;
        if (raw)
            rawevent(status, 1, data);
        else
            songselect(data[0]);
        return 1;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE: break;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "unexpected command byte %02X", static_cast<unsigned>(status));
        error(text);
        return 0;
    }
    }
    if (raw) {
        rawevent(status, 0, nullptr);
        return 1;
    }
    switch (status) {
    case 0xF6: tunerequest(); break;
    case 0xF8: timingclock(); break;
    case 0xFA: realtimestart(); break;
    case 0xFB: realtimecontinue(); break;
    case 0xFC: realtimestop(); break;
    default: activesensing(); break;
    }
    return 1;
}

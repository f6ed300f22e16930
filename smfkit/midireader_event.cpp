/*
 * Runs the shared parser on the reader itself and handles the system messages that the parser
 * hands back. Data bytes are fetched before any handler is called, so a failed read reaches none;
 * the 0 it returns makes the track loop give up.
 */
#include "smfkit/midireader.h"
#include "smfkit/midireader_parse.h"

#include <cstdio>

std::int32_t MidiReader::readevent(std::int32_t trackend)
{
    return parseevent(*this, trackend);
}

int MidiReader::readsystemmessage(std::int16_t status)
{
    const bool raw = (options_ & optraw) != 0;
    const unsigned char* data = nullptr;
    switch (status) {
    case 0xF2:
        if (!(data = readbytes(2)))
            return 0;
        // The low seven bits come first: data 05 02 give 5 + 128 * 2 = 261.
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
    // F1, F4, F5, F9 and FD end here.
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
    // Only FE is left of the values the first switch let through.
    default: activesensing(); break;
    }
    return 1;
}

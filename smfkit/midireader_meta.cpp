/*
 * Turns meta events and system exclusive messages into handler calls. Both readers start just
 * after the status byte, find the data length and then choose a route: data that fit the read
 * window go out as a pointer, longer data usually as file handle, position and length. Meta events
 * of a known type and size get their own handler, others a general one, while exclusive messages
 * are first compared with known resets. A return of 0 ends the reading of the track.
 */
#include "smfkit/midireader.h"

#include <climits>
#include <cstdio>

namespace {

const char* const textkinds[8] = {
    nullptr, "text", "copyright", "trackname", "instrument", "lyric", "marker", "cuepoint",
};

// Reset messages as stored after F0, in the order they are tried.
const unsigned char gmresetmessage[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
// Each pattern must end in F7: sysexmatch() is given no pattern length and stops there.
const unsigned char gsresetmessage[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const unsigned char gsexitmessage[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
const unsigned char xgresetmessage[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

} // namespace

// Compares data stored after F0 with a pattern, which may itself start with F0 or just after it.
int sysexmatch(const unsigned char* pattern, const unsigned char* data, std::uint16_t count)
{
    if (pattern[0] == 0xF0)
        ++pattern;
    for (int i = 0; count > 0; ++i) {
        const unsigned char expected = pattern[i];
        // The device byte 1x of the GS and XG messages addresses any of 16 devices.
        if (i == 1 && (expected & 0xF0) == 0x10) {
            if ((data[i] & 0xF0) != 0x10)
                return 0;
        } else if (data[i] != expected) {
            return 0;
        }
        --count;
        if (expected == 0xF7)
            break;
    }
    // Bytes left over once the pattern's F7 is reached mean a longer message, which is no match.
    return count == 0 ? 1 : 0;
}

int MidiReader::readmeta(std::int32_t trackend)
{
    const std::int16_t type = readbyte();
    if (type < 0)
        return 0;
    // The result is unsigned and cannot carry a negative error mark as readbyte() does, so failed_
    // has to be asked.
    const std::uint32_t length = readvarlen();
    if (failed_)
        return 0;
    const std::int32_t datapos = midipos_;
    std::FILE* file = filehandle();

    // A tempo stored as 51 03 07 A1 20 has length 3 and rawlength 5. End of track is passed on raw
    // too, without a call of endoftrack().
    if (options_ & optraw) {
        // Raw: the type byte and the length field travel with the data.
        const std::int32_t rawpos = datapos - (varlenbytes_ + 1);
        const std::uint32_t rawlength = length + varlenbytes_ + 1;
        // Only three data bytes make a tempo: a padded length field must not
        // take the tempo from the bytes after the event.
        if (type == 0x51 && rawlength == 5 && length == 3)
            msperbeat_ = read24();
        // Go back to the type byte, since the raw data start there and not at datapos.
        seek(rawpos);
        if (rawlength <= available(rawpos)) {
            const unsigned char* data = readbytes(static_cast<std::uint16_t>(rawlength));
            if (!data)
                return 0;
            rawevent(0xFF, static_cast<std::uint16_t>(rawlength), data);
        } else {
            raweventfile(0xFF, file, rawpos, static_cast<std::int32_t>(rawlength));
        }
        // The sum is made in 64 bits because a declared length can carry it past the 32-bit range.
        // Reading resumes behind the event wherever the steps above left the position.
        seekclamped(static_cast<std::int64_t>(rawpos) + rawlength);
        return 1;
    }

    // End of track is kept out of the generic route so that endoftrack() is still called.
    if ((options_ & optgenericmeta) && type != 0x2F) {
        if (length < available(datapos)) {
            const std::uint16_t count = static_cast<std::uint16_t>(length);
            const unsigned char* data = readbytes(count);
            // A null pointer is a failure only if bytes were asked for; an empty event is valid.
            if (!data && count)
                return 0;
            metaevent(type, count, data);
        } else {
            metaeventfile(type, file, datapos, static_cast<std::int32_t>(length));
        }
        seekclamped(static_cast<std::int64_t>(datapos) + length);
        return 1;
    }

    if (length > available(datapos)) {
        // A tempo event too long for the window is still a tempo: its first
        // three bytes, as for a shorter one.
        if (type == 0x51 && static_cast<std::int64_t>(datapos) + 3 <= midilength()) {
            msperbeat_ = read24();
            tempo(msperbeat_);
        } else {
            metaeventfile(type, file, datapos, static_cast<std::int32_t>(length));
        }
        seekclamped(static_cast<std::int64_t>(datapos) + length);
        return 1;
    }

    const std::uint16_t count = static_cast<std::uint16_t>(length);
    const unsigned char* data = readbytes(count);
    if (!data && count)
        return 0;
    if (type == 0x2F) {
        // The count starts at the event's data: with trackend 100 and datapos 97 the warning
        // reports 3 bytes.
        if (datapos < trackend) {
            char text[96];
            std::snprintf(text, sizeof text, "%ld bytes garbage at end of track %d",
                          static_cast<long>(static_cast<std::int64_t>(trackend) - datapos),
                          static_cast<int>(tracknumber_));
            warning(text);
        }
        endoftrack();
    } else {
        // Longer tempo events occur; their first three bytes are the tempo.
        if (type == 0x51 && count >= 3)
            msperbeat_ = static_cast<std::int32_t>(data[0]) << 16 | data[1] << 8 | data[2];
        if (!decodemeta(type, count, data))
            metaevent(type, count, data);
    }
    seekclamped(static_cast<std::int64_t>(datapos) + length);
    return 1;
}

// Returns 1 once a handler has been called. An unknown type, or a size or value that does not fit,
// gives 0, and readmeta() then passes the event to metaevent().
int MidiReader::decodemeta(std::int16_t type, std::uint16_t count, const unsigned char* data)
{
    if (!data && count)
        return 0;
    if (type >= 0x01 && type <= 0x0F) {
        // Types 08 to 0F are text without a name in the table, so their kind is null.
        textevent(type, count, type < 8 ? textkinds[type] : nullptr, data);
    } else if (type == 0x00 && count == 2) {
        sequencenumber(static_cast<std::uint16_t>(data[0] << 8 | data[1]));
    } else if (type == 0x20 && count == 1) {
        channelprefix(data[0]);
    } else if (type == 0x21 && count == 1) {
        midiport(data[0]);
    } else if (type == 0x51 && count >= 3) {
        tempo(static_cast<std::int32_t>(data[0]) << 16 | data[1] << 8 | data[2]);
    } else if (type == 0x54 && count == 5) {
        // The first byte holds two fields, the frame rate code above the five bits of the hour: 61
        // hex gives 3 and 1.
        smpteoffset(data[0] >> 5, data[0] & 0x1F, data[1], data[2], data[3], data[4]);
    } else if (type == 0x58 && count == 4 && data[1] <= 15) {
        // The denominator is stored as a power of two: 06 03 means 6/8. Exponents above 15 are
        // left to the general handler.
        timesignature(data[0], static_cast<std::int16_t>(1 << data[1]), data[2], data[3]);
    } else if (type == 0x59 && count == 2 && static_cast<signed char>(data[0]) >= -7 &&
               static_cast<signed char>(data[0]) <= 7 && (data[1] == 0 || data[1] == 1)) {
        // The first byte is signed: FD is -3, three flats.
        keysignature(static_cast<signed char>(data[0]), data[1]);
    } else {
        return 0;
    }
    return 1;
}

// With exact set, a GS or XG message counts only with device byte 10; otherwise 10 to 1F all
// match. The GM pattern is not affected.
int MidiReader::decodereset(std::uint16_t count, const unsigned char* data, bool exact)
{
    // The device byte 1x, which sysexmatch() takes for any device, follows
    // the maker's byte (41 for GS, 43 for XG).
    if (exact && count > 1 && (data[0] == 0x41 || data[0] == 0x43) && data[1] != 0x10)
        return 0;
    if (sysexmatch(gmresetmessage, data, count))
        gmreset();
    else if (sysexmatch(gsresetmessage, data, count))
        gsreset();
    else if (sysexmatch(gsexitmessage, data, count))
        gsexit();
    else if (sysexmatch(xgresetmessage, data, count))
        xgreset();
    else
        return 0;
    return 1;
}

int MidiReader::readsysex(std::int32_t trackend)
{
    // The search must not run past the track's end. A position already beyond it gives 0, which
    // ends in the error below.
    const std::int64_t left = static_cast<std::int64_t>(trackend) - midipos_;
    const std::int32_t maxlength = left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(left);
    // On success the position is on the first data byte, behind any length field, and the length
    // includes the final F7. For 05 7E 7F 09 01 F7 it is 5, with the position on 7E.
    const std::int32_t length = findsysexlength(maxlength);
    if (length <= 0) {
        error("end of sysex not found");
        return 0;
    }
    const std::int32_t datapos = midipos_;
    const bool raw = (options_ & optraw) != 0;

    // A message that exactly fills the window takes the file route below.
    if (length < available(datapos)) {
        const std::uint16_t count = static_cast<std::uint16_t>(length);
        const unsigned char* data = readbytes(count);
        if (!data)
            return 0;
        if (options_ & optnoresets) {
            if (raw)
                rawevent(0xF0, count, data);
            else
                sysex(count, data);
        } else if (!decodereset(count, data, false)) {
            sysex(count, data);
        }
        return 1;
    }

    // Resets are not looked for in data this long. The handlers get datapos because skipping moves
    // the current position.
    skip(length);
    if (raw)
        raweventfile(0xF0, filehandle(), datapos, length);
    else
        sysexfile(filehandle(), datapos, length);
    return 1;
}

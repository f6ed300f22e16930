#include "smflat/trackscanner.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "smflat/convert.h"
#include "smflat/globals.h"
#include "smflat/messages.h"

TrackScanner::TrackScanner(const char* name) : MidiReader(name, nullptr, readmode)
{
    options_ = optcontrolchange | optskipevents | optgenericmeta | optnoresets;
}

void TrackScanner::error(const char* message)
{
    reporterror(message);
    failed_ = 1;
}

void TrackScanner::warning(const char* message)
{
    reportwarning(message);
}

void TrackScanner::header(std::int16_t format, std::int16_t ntracks, std::int16_t /*division*/)
{
    sourceformat = format;
    if (format == 0) {
        if (!quiet)
            report("%s is already format 0\n", filename());
        failed_ = 1;
        return;
    }
    if (format != 1) {
        report("%s is format %d. This program does not convert it to 0.\n", filename(), format);
        failed_ = 1;
        return;
    }
    trackcount = ntracks;
    if (trackcount <= 0) {
        report("%s has no tracks to convert\n", filename());
        failed_ = 1;
        return;
    }
    std::size_t count = static_cast<std::size_t>(trackcount);
    trackpos = new (std::nothrow) std::int32_t[count];
    trackend = new (std::nothrow) std::int32_t[count];
    tracktime = new (std::nothrow) std::int64_t[count];
    trackread = new (std::nothrow) TrackCopier*[count];
    if (trackread) {
        for (std::size_t i = 0; i < count; ++i)
            trackread[i] = nullptr;
    }
    if (!trackpos || !trackend || !tracktime || !trackread || !trackselection.reset(tracktime, trackcount)) {
        report("out of memory\n");
        failed_ = 1;
    }
}

void TrackScanner::trackstart(std::int16_t track, std::uint32_t length, std::int16_t /*channel*/)
{
    std::int16_t index = static_cast<std::int16_t>(track - 1);
    if (index < 0 || index >= trackcount || !trackpos)
        return;
    // A declared length past what a 32-bit position can reach would wrap the
    // end below the start; such a chunk ends at the last reachable position.
    std::int64_t end = static_cast<std::int64_t>(midipos()) + length;
    trackend[index] = end > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(end);
    trackpos[index] = midipos();
    totalbytes += length;
    tracktime[index] = 0;
    // The scan reads the next chunk's header with the first bytes of its
    // data, which that chunk's copier then takes instead of reading them.
    const std::int32_t share = takechunkstart(index, *this);
    const std::int32_t next = trackend[index];
    if (share <= 0 || next >= midilength())
        return;
    std::int32_t count = share + 8 < readaheadsize ? share + 8 : readaheadsize;
    if (resizereadahead(count))
        held(next, count);
}

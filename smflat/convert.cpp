#include "smflat/convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "smfkit/midiwriter.h"
#include "smfkit/trackselection.h"
#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/output.h"
#include "smflat/platform.h"
#include "smflat/trackcopier.h"
#include "smflat/trackscanner.h"

namespace {

// What the copiers' read-aheads take together at most: with -exact, each
// copier's records of the 16 channels (4.8 KB, 1.2 MB at 255 tracks) take
// their part of the memory.
std::int32_t readaheadbudget()
{
    return exact ? 4 << 20 : 5 << 20;
}

void finishtrack(std::int16_t track)
{
    delete trackread[track];
    trackread[track] = nullptr;
    tracktime[track] = TrackSelection::finishedtime;
    trackselection.update(track);
}

// Shows the percentage of `done` bytes. `next` holds the bytes done from
// which on the percentage can differ from the one shown: the bytes done only
// grow, so below it nothing is computed.
void showprogress(std::uint64_t done, std::uint64_t& next)
{
    if (done < next)
        return;
    std::int16_t percent = percentage(done, totalbytes);
    // The least count whose percentage is above this one.
    next = totalbytes == 0 ? UINT64_MAX : ((static_cast<std::uint64_t>(percent) + 1) * totalbytes + 99) / 100;
    if (percent == lastpercent)
        return;
    if (!quiet)
        std::fprintf(stderr, "%d%%\r", percent);
    lastpercent = percent;
}

// 1 when the delta time just read leaves no event in the track: the chunk
// ends in a bare delta time. A failed read is left to readevent(), which
// then ends the merge.
int trackexhausted(std::int16_t track)
{
    return !trackread[track]->failed_ && trackpos[track] >= trackend[track];
}

// The read-ahead that holds what the copier of `track` reads, from the data
// of its chunk to the 7 bytes past its end that an event's look-ahead
// takes, in whole KB: more would lie unused.
std::int32_t readaheadneed(std::int16_t track)
{
    const std::int64_t span = std::int64_t{trackend[track]} - trackpos[track] + 4 + 3;
    const std::int64_t need = (span + 1023) / 1024 * 1024;
    return need < MidiStream::readaheadsize ? static_cast<std::int32_t>(need) : MidiStream::readaheadsize;
}

// The read-ahead each copier may have while the scan runs, before the
// lengths of all tracks are known: an equal part of the budget, in whole KB.
std::int32_t readaheadbeforescan()
{
    if (trackcount <= 0 || trackcount > maxtracks)
        return 0;
    const std::int32_t share = readaheadbudget() / trackcount / 1024 * 1024;
    return share < MidiStream::readaheadsize ? share : MidiStream::readaheadsize;
}

// A copier for the source's file, with the records -exact needs; null when
// the memory cannot be had.
TrackCopier* createcopier(std::FILE* file)
{
    TrackCopier* copier = new (std::nothrow) TrackCopier(srcname, file);
    if (copier && exact && !copier->ownstate) {
        delete copier;
        copier = nullptr;
    }
    return copier;
}

// The most read-ahead a copier gets, in whole KB: the tracks needing less
// than an equal part of the budget take only what they need, and the rest
// share what they leave.
std::int32_t readaheadshareof()
{
    const std::int32_t count = trackcount > 0 ? trackcount : 1;
    std::int32_t share = readaheadbudget() / count / 1024 * 1024;
    std::int32_t* needs = new (std::nothrow) std::int32_t[count];
    if (!needs || trackcount <= 0) {
        delete[] needs;
        return share;
    }
    for (std::int16_t i = 0; i < trackcount; ++i)
        needs[i] = readaheadneed(i);
    std::sort(needs, needs + count);
    std::int64_t left = readaheadbudget();
    for (std::int32_t i = 0; i < count; ++i) {
        share = static_cast<std::int32_t>(left / (count - i) / 1024 * 1024);
        if (needs[i] > share)
            break;
        left -= needs[i];
        share = MidiStream::readaheadsize;
    }
    delete[] needs;
    return share;
}

// Opening a FIFO would wait for a writer, and what a device or a pipe
// yields cannot be read by position.
bool sourceisregular()
{
    FileStatus info;
    return !filestatus(srcname, info) || info.regular;
}

} // namespace

// mergetracks() for a selection that scans `Blocks` blocks of keys beside
// the merge (or the keys of fourtracks), or none. `Direct`: channel
// messages go straight into the output window, held open between them, as
// they can among several tracks without records to keep (a single track's
// runs open it themselves).
// Flattened: the way of an event through copier, parser and writer is one
// body, whatever the compiler would inline on its own.
template <int Blocks, bool Direct>
[[gnu::flatten]] std::int16_t mergeloop(bool& announce)
{
    std::int64_t lasttime = 0;
    std::uint64_t nextprogress = 0;
    // Counted here and told to donebytes at the end: a local, which no byte
    // stored in a window can change, needs no load on every event.
    std::uint64_t done = donebytes;
    std::int16_t s = trackselection.select(lasttime, 0);
    std::int16_t status = 0;
    static_assert(!Direct || Blocks != TrackSelection::onetrack, "a single track copies in runs");
    MidiWriter* const writer = outwriter;
    MidiWriter::Run out = Direct ? writer->openrun() : MidiWriter::Run{};
    for (;;) {
        showprogress(done, nextprogress);
        if (s < 0)
            break;
        // Said outright, so that the one track's entries take no index.
        if constexpr (Blocks == TrackSelection::onetrack)
            s = 0;
        TrackCopier* copier = trackread[s];
        // The copier stands where its track's next event begins, as
        // trackpos tells.
        const std::int32_t pos = copier->midipos();
        // A live track's time is its last merged event's time (at most
        // lasttime) plus one delta time, so the difference fits 32 bits.
        // Events at one time, as chords and the beats of several tracks,
        // add nothing.
        const auto ticks = static_cast<std::uint32_t>(tracktime[s] - lasttime);
        lasttime += ticks;
        // Only this track's time changes before the next choice.
        const TrackSelection::Ahead ahead = trackselection.lookahead<Blocks>(lasttime, s);

        std::int32_t next = pos;
        std::uint32_t delta = 0;
        int state = Direct ? copier->copydirect(next, delta, trackend[s], out, ticks) : TrackCopier::notcopied;
        if (state == TrackCopier::notcopied) {
            // The other events go through the writer's encoders.
            if (Direct)
                writer->closerun(out);
            if (ticks)
                writer->deltatime(ticks);
            state = copier->copyevent(next, delta, trackend[s]);
            if (state == TrackCopier::notcopied) {
                copier->seek(pos);
                if (!copier->readevent(trackend[s])) {
                    // The output keeps what was merged so far, but the run failed.
                    status = 1;
                    break;
                }
                // Out of line: its own copies, so that the ones above can
                // stay in registers.
                std::int32_t slowpos = next;
                std::uint32_t slowdelta = delta;
                state = copier->advance(slowpos, slowdelta, trackend[s]);
                next = slowpos;
                delta = slowdelta;
            }
            if (Direct)
                out = writer->openrun();
        }
        if (state == TrackCopier::trackfailed) {
            // The copier said why; what was merged is kept, unannounced.
            announce = false;
            status = 1;
            break;
        }
        if (Blocks == TrackSelection::onetrack && state == TrackCopier::trackgoes) {
            // A single track's events follow one another: copied in a row,
            // up to where the percentage shown could change, if it is shown.
            // (Among several tracks, runs of one are short and the test
            // would cost more than it saves.)
            const std::uint64_t through = done + static_cast<std::uint64_t>(next - pos);
            if (quiet || through < nextprogress) {
                const std::uint64_t bytesleft = quiet ? UINT64_MAX : nextprogress - through;
                const std::int32_t stoppos = bytesleft < static_cast<std::uint64_t>(INT32_MAX - next)
                                                 ? next + static_cast<std::int32_t>(bytesleft)
                                                 : INT32_MAX;
                state = copier->copyrun(next, delta, trackend[s], stoppos, lasttime);
            }
        }
        trackpos[s] = next;
        const std::int64_t time = lasttime + delta;
        tracktime[s] = time;
        if (state == TrackCopier::trackfinished)
            finishtrack(s);
        else
            trackselection.update<Blocks>(s, time);
        // The bytes the event and its delta time took.
        done += static_cast<std::uint64_t>(next - pos);
        if constexpr (Blocks == TrackSelection::onetrack)
            s = state == TrackCopier::trackfinished ? -1 : 0; // as next() finds it, without a load
        else
            s = trackselection.next<Blocks>(lasttime, s, ahead);
    }
    if (Direct)
        writer->closerun(out);
    donebytes = done;
    return status;
}

// Merges the tracks' events into the output, always the one due first;
// 0 when every track was merged to its end. `announce` becomes false when
// the copier has reported why the merge stopped. Outside the anonymous
// namespace, so that the compiler keeps the loop out of convert(), whose
// own state would crowd its registers.
std::int16_t mergetracks(bool& announce)
{
    // The loop compiled for each kind of selection and way of writing,
    // which then cost no test on every event.
    const bool direct = !exact;
    switch (trackselection.besideblocks()) {
    case 1: return direct ? mergeloop<1, true>(announce) : mergeloop<1, false>(announce);
    case 2: return direct ? mergeloop<2, true>(announce) : mergeloop<2, false>(announce);
    case 3: return direct ? mergeloop<3, true>(announce) : mergeloop<3, false>(announce);
    case 4: return direct ? mergeloop<4, true>(announce) : mergeloop<4, false>(announce);
    case TrackSelection::fourtracks:
        return direct ? mergeloop<TrackSelection::fourtracks, true>(announce)
                      : mergeloop<TrackSelection::fourtracks, false>(announce);
    case TrackSelection::onetrack: return mergeloop<TrackSelection::onetrack, false>(announce);
    default: return direct ? mergeloop<0, true>(announce) : mergeloop<0, false>(announce);
    }
}

std::int32_t takechunkstart(std::int16_t track, const MidiStream& scan)
{
    const std::int32_t share = readaheadbeforescan();
    if (share <= 0 || trackread[track])
        return 0;
    TrackCopier* copier = createcopier(scan.filehandle());
    if (!copier)
        return 0;
    trackread[track] = copier;
    copier->resizereadahead(std::min(readaheadneed(track), share));
    copier->takeheld(scan, trackpos[track]);
    return share;
}

std::int16_t percentage(std::uint64_t done, std::uint64_t total)
{
    // 64-bit, so that sources above about 42 MB do not wrap the product.
    if (done == 0 || total == 0)
        return 0;
    return static_cast<std::int16_t>(done * 100 / total);
}

void closeall()
{
    if (outwriter) {
        delete outwriter;
        outwriter = nullptr;
    }
    if (trackread) {
        for (std::int16_t i = 0; i < trackcount; ++i) {
            delete trackread[i];
            trackread[i] = nullptr;
        }
        delete[] trackread;
        trackread = nullptr;
    }
    trackcount = 0;
    delete[] trackend;
    trackend = nullptr;
    delete[] trackpos;
    trackpos = nullptr;
    trackselection.release();
    delete[] tracktime;
    tracktime = nullptr;
    dropoutput();
}

std::int16_t convert()
{
    resetengine();

    if (!sourceisregular()) {
        report("%s is not a regular file\n", srcname);
        return 1;
    }
    TrackScanner scanner(srcname);
    if (!scanner.filehandle()) {
        // The name and the reason, as perror prints them: in a batch run
        // this already is the prefix the messages have.
        std::fprintf(stderr, "%s: %s\n", srcname, std::strerror(errno));
        return 1;
    }
    if (!scanner.readmidi()) {
        closeall();
        return 1;
    }
    if (trackcount > maxtracks) {
        closeall();
        report("too many tracks\n");
        return 1;
    }

    // Many tracks share what the read-aheads may take together, so that
    // memory stays low; few tracks read ahead in full.
    const std::int32_t readaheadshare = readaheadshareof();
    for (std::int16_t i = 0; i < trackcount; ++i) {
        // Most copiers were created as the scan passed their chunks, holding
        // its first bytes.
        TrackCopier* copier = trackread[i] ? trackread[i] : createcopier(scanner.filehandle());
        trackread[i] = copier;
        if (!copier) {
            closeall();
            report("out of memory\n");
            return 1;
        }
        copier->tracknumber_ = i;
        // Each copier reads its own track on from here, and looks at most a
        // delta time and three bytes past an event.
        copier->readlimit(std::int64_t{trackend[i]} + 4 + 3);
        copier->resizereadahead(std::min(readaheadneed(i), readaheadshare));
        copier->seek(trackpos[i]);
        // An empty chunk has no delta time; reading one would take the next
        // chunk's header for events.
        if (trackpos[i] >= trackend[i]) {
            finishtrack(i);
            continue;
        }
        tracktime[i] = copier->readvarlen();
        trackselection.update(i);
        donebytes += static_cast<std::uint64_t>(copier->midipos() - trackpos[i]);
        trackpos[i] = copier->midipos();
        if (trackexhausted(i))
            finishtrack(i);
    }

    // The output replaces the destination: refuse a second name of the source.
    if (samefile(srcname, dstname)) {
        closeall();
        report("cannot convert midi to same file\n");
        return 1;
    }
    outwriter = createoutput(dstname);
    if (!outwriter) {
        closeall();
        return 1;
    }
    outwriter->writeheader(0, 1, scanner.unitsperbeat_);
    outwriter->begintrack();

    bool announce = true;
    std::int16_t status = mergetracks(announce);
    outwriter->endtrack();
    // Closed here rather than by the destructor, so that a write error that
    // shows only when the file is closed decides the exit status.
    if (!finishoutput(outwriter))
        status = 1;
    else if (!quiet && announce)
        report("output written to %s\n", dstname);
    closeall();
    return status;
}

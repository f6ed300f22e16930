#include "smfkit/mergedreader.h"

#include <climits>
#include <cstdlib>
#include <new>

namespace {

const std::uint32_t mtrk = 0x4D54726B;
const std::int32_t defaulttempo = 500000;

} // namespace

// One track of the merge: where its chunk lies, where its next event begins,
// and the window and running status it reads with. When it is due is kept
// apart, in times_, so that the selection reads one compact table.
struct MergedReader::Track {
    unsigned char* window = nullptr;
    std::uint16_t windowcount = 0;
    std::int32_t windowpos = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t pos = 0;
    std::int16_t runningstatus = -1;
    // Its first delta time could not be read: the merge stops when it is due.
    unsigned char broken = 0;
    // Its next event is an end of track due at once: the track ends with it.
    unsigned char ending = 0;
};

MergedReader::MergedReader(const char* name) : MidiReader(name, nullptr, readmode) {}

MergedReader::~MergedReader()
{
    releasetracks();
}

int MergedReader::readmidi()
{
    if (!indextracks())
        return 0;
    return mergetracks();
}

int MergedReader::indextracks()
{
    releasetracks();
    failed_ = 0;
    if (!filehandle()) {
        reportunattached();
        return 0;
    }
    if (!readheader())
        return 0;
    // The count is an unsigned word; the tracks merged are numbered in 16
    // signed bits, so more than 32767 are refused once those are there.
    const std::int32_t announced = static_cast<std::uint16_t>(ntracks_);
    const std::int16_t count = static_cast<std::int16_t>(announced < INT16_MAX ? announced : INT16_MAX);
    if (count > 0) {
        tracks_ = new (std::nothrow) Track[static_cast<std::size_t>(count)];
        times_ = new (std::nothrow) std::int64_t[static_cast<std::size_t>(count)];
        if (!tracks_ || !times_) {
            error("out of memory");
            failed_ = 1;
            return 0;
        }
        for (std::int32_t i = 0; i < count; ++i)
            times_[i] = TrackSelection::finishedtime;
        if (!selection_.reset(times_, count)) {
            error("out of memory");
            failed_ = 1;
            return 0;
        }
    }
    totalbytes_ = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        tracknumber_ = static_cast<std::int16_t>(i + 1);
        chunkstart_ = midipos_;
        if (readlong() != mtrk) {
            error("missing midi track MTrk");
            return 0;
        }
        chunklength_ = readlong();
        Track& track = tracks_[i];
        track.start = midipos_;
        // A declared length past what a 32-bit position can reach ends at the
        // last reachable position rather than wrapping below the start.
        const std::int64_t end = static_cast<std::int64_t>(track.start) + chunklength_;
        track.end = end > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(end);
        // The channel summary would read events, which may fail where the
        // framing does not: the index reads framing only.
        trackchannel_ = -1;
        chunkstart_ = track.start;
        trackstart(tracknumber_, chunklength_, trackchannel_);
        if (failed_)
            return 0;
        totalbytes_ += static_cast<std::uint64_t>(track.end - track.start);
        trackcount_ = static_cast<std::int16_t>(i + 1);
        seek(track.end);
    }
    if (announced > count) {
        error("more than 32767 tracks, not merged");
        failed_ = 1;
        return 0;
    }
    return 1;
}

int MergedReader::mergetracks()
{
    if (failed_)
        return 0;
    // Events skipped by the options: the index is all there is to read.
    if (options_ & optskipevents) {
        endofmidi();
        return 1;
    }
    abstime_ = 0;
    millis_ = 0;
    millisrest_ = 0;
    wholemillis_ = 0;
    clockunit_ = 0;
    msperbeat_ = defaulttempo;
    percent_ = -1;
    donebytes_ = 0;
    nextprogress_ = 0;

    std::int64_t lasttime = 0;
    int merged = 1;
    if (format_ == 2) {
        for (std::int32_t i = 0; merged && i < trackcount_; ++i) {
            msperbeat_ = defaulttempo;
            merged = mergegroup(i, i + 1, lasttime);
        }
    } else {
        merged = mergegroup(0, trackcount_, lasttime);
    }

    usewindow(-1);
    for (std::int32_t i = 0; i < trackcount_; ++i) {
        std::free(tracks_[i].window);
        tracks_[i].window = nullptr;
        settime(i, TrackSelection::finishedtime);
    }
    if (!merged)
        return 0;
    if (percent_ != 100) {
        percent_ = 100;
        progress(100);
    }
    endofmidi();
    return 1;
}

void MergedReader::releasetracks()
{
    usewindow(-1);
    for (std::int32_t i = 0; i < trackcount_; ++i)
        std::free(tracks_[i].window);
    delete[] tracks_;
    tracks_ = nullptr;
    selection_.release();
    delete[] times_;
    times_ = nullptr;
    trackcount_ = 0;
}

void MergedReader::settime(std::int32_t index, std::int64_t time)
{
    times_[index] = time;
    selection_.update(static_cast<std::int16_t>(index));
}

void MergedReader::usewindow(std::int32_t index)
{
    if (index == current_)
        return;
    // The stream reads through whatever buffer it is given; each track keeps
    // its window, so switching tracks costs no file access.
    if (current_ < 0) {
        homebuffer_ = buffer_;
        homecount_ = bufcount_;
        homepos_ = bufpos_;
    } else {
        Track& track = tracks_[current_];
        track.window = buffer_;
        track.windowcount = bufcount_;
        track.windowpos = bufpos_;
    }
    if (index < 0) {
        buffer_ = homebuffer_;
        bufcount_ = homecount_;
        bufpos_ = homepos_;
    } else {
        const Track& track = tracks_[index];
        buffer_ = track.window;
        bufcount_ = track.windowcount;
        bufpos_ = track.windowpos;
    }
    current_ = index;
}

int MergedReader::starttrack(std::int32_t index, std::int64_t lasttime)
{
    Track& track = tracks_[index];
    track.broken = 0;
    track.ending = 0;
    track.runningstatus = -1;
    track.pos = track.start;
    settime(index, lasttime);
    // An empty chunk has no delta time; reading one would take the next
    // chunk's header for events.
    if (track.start >= track.end) {
        endtrack(index);
        return 1;
    }
    track.window = static_cast<unsigned char*>(std::malloc(bufsize_));
    if (!track.window) {
        settime(index, TrackSelection::finishedtime);
        error("out of memory");
        failed_ = 1;
        return 0;
    }
    track.windowcount = 0;
    track.windowpos = 0;
    usewindow(index);
    tracknumber_ = static_cast<std::int16_t>(index + 1);
    seek(track.start);
    const std::uint32_t ticks = readvarlen();
    if (failed_) {
        // Reported already; the tracks due before this one still play.
        failed_ = 0;
        track.broken = 1;
        return 1;
    }
    settime(index, lasttime + ticks);
    track.pos = midipos_;
    donebytes_ += static_cast<std::uint64_t>(track.pos - track.start);
    if (track.pos >= track.end)
        endtrack(index);
    return 1;
}

void MergedReader::endtrack(std::int32_t index)
{
    Track& track = tracks_[index];
    settime(index, TrackSelection::finishedtime);
    if (current_ == index)
        usewindow(-1);
    std::free(track.window);
    track.window = nullptr;
    if (!track.broken) {
        tracknumber_ = static_cast<std::int16_t>(index + 1);
        trackdone(tracknumber_);
    }
}

int MergedReader::mergegroup(std::int32_t first, std::int32_t last, std::int64_t& lasttime)
{
    for (std::int32_t i = first; i < last; ++i) {
        if (!starttrack(i, lasttime))
            return 0;
    }
    // The tracks outside the group are finished: the selection over all of
    // them is the group's.
    std::int16_t s = selection_.select(lasttime, static_cast<std::int16_t>(first));
    for (;;) {
        showprogress();
        if (s < 0)
            return 1;

        Track& track = tracks_[s];
        usewindow(s);
        tracknumber_ = static_cast<std::int16_t>(s + 1);
        runningstatus_ = track.runningstatus;
        if (track.broken) {
            failed_ = 1;
            return 0;
        }
        // A live track's time is its previous event's time, at most lasttime,
        // plus one delta time: the difference fits 32 bits.
        const std::uint32_t ticks = static_cast<std::uint32_t>(times_[s] - lasttime);
        deltatime(ticks);
        if (failed_)
            return 0;
        lasttime = times_[s];
        abstime_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(lasttime));
        advanceclock(ticks);
        // Only this track's time changes before the next choice.
        const TrackSelection::Ahead ahead = selection_.lookahead(lasttime, s);

        seek(track.pos);
        taketempo();
        const std::int32_t size = readevent(track.end);
        track.runningstatus = runningstatus_;
        if (size <= 0 || failed_)
            return 0;
        if (track.ending || midipos_ >= track.end) {
            endtrack(s);
            s = selection_.next(lasttime, s, ahead);
            continue;
        }
        const std::int32_t eventpos = track.pos;
        settime(s, times_[s] + readvarlen());
        if (failed_)
            return 0;
        track.pos = midipos_;
        donebytes_ += static_cast<std::uint64_t>(track.pos - eventpos);
        if (track.pos >= track.end) {
            // The chunk ends in a bare delta time.
            endtrack(s);
        } else if (static_cast<std::int64_t>(track.pos) + 3 <= track.end) {
            // An end of track due now ends the track with it, so that bytes
            // after it inside the chunk are not merged.
            const unsigned char* next = readbytes(3);
            if (!next)
                return 0;
            if (next[0] == 0xFF && next[1] == 0x2F && next[2] == 0x00 && times_[s] == lasttime)
                track.ending = 1;
        }
        s = selection_.next(lasttime, s, ahead);
    }
}

void MergedReader::advanceclock(std::uint32_t ticks)
{
    if (ticks == 0)
        return;
    std::uint64_t perunit;
    std::uint64_t unit;
    if (unitsperbeat_ > 0) {
        // msperbeat_ microseconds per beat of unitsperbeat_ ticks.
        perunit = static_cast<std::uint32_t>(msperbeat_);
        unit = static_cast<std::uint64_t>(unitsperbeat_) * 1000;
    } else {
        // SMPTE: frames per second as a negative high byte, ticks per frame.
        const int fps = -static_cast<signed char>(static_cast<std::uint16_t>(unitsperbeat_) >> 8);
        const int perframe = unitsperbeat_ & 0xFF;
        perunit = 1000;
        unit = static_cast<std::uint64_t>(fps) * static_cast<std::uint64_t>(perframe);
        if (fps == 29) {
            // 30 frames in 1.001 seconds.
            perunit = 1001;
            unit = 30 * static_cast<std::uint64_t>(perframe);
        }
    }
    if (unit == 0)
        return;
    // 64 bits hold every intermediate value: ticks below 2^32 times at most
    // 2^24 microseconds, plus a remainder below the unit.
    const std::uint64_t total = millisrest_ + static_cast<std::uint64_t>(ticks) * perunit;
    millis_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(millis_) + static_cast<std::uint32_t>(total / unit));
    millisrest_ = static_cast<std::uint32_t>(total % unit);
    wholemillis_ += total / unit;
    clockunit_ = unit;
}

double MergedReader::seconds() const
{
    const double fraction = clockunit_ ? static_cast<double>(millisrest_) / static_cast<double>(clockunit_) : 0.0;
    return (static_cast<double>(wholemillis_) + fraction) / 1000.0;
}

void MergedReader::taketempo()
{
    const unsigned char* p = peek(1);
    if (!p || p[0] != 0xFF)
        return;
    // FF 51, a length of up to four bytes, three data bytes.
    std::uint16_t n = available(midipos_);
    if (n > 9)
        n = 9;
    if (n < 6 || !(p = peek(n)) || p[1] != 0x51)
        return;
    std::uint32_t length = 0;
    std::uint16_t at = 2;
    for (int i = 0; i < 4 && at < n; ++i) {
        const unsigned char b = p[at++];
        length = length << 7 | (b & 0x7F);
        if (b < 0x80)
            break;
    }
    if (length < 3 || at + 3 > n || (p[at - 1] & 0x80))
        return;
    msperbeat_ = static_cast<std::int32_t>(p[at]) << 16 | p[at + 1] << 8 | p[at + 2];
}

void MergedReader::showprogress()
{
    // The bytes done only grow: below `nextprogress_` the share is the same.
    if (donebytes_ < nextprogress_)
        return;
    std::uint64_t share = totalbytes_ == 0 ? 0 : donebytes_ * 100 / totalbytes_;
    if (share > 100)
        share = 100;
    nextprogress_ = totalbytes_ == 0 ? UINT64_MAX : ((share + 1) * totalbytes_ + 99) / 100;
    if (static_cast<std::int16_t>(share) != percent_) {
        percent_ = static_cast<std::int16_t>(share);
        progress(percent_);
    }
}

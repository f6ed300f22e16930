#include "smfkit/midifile.h"

#include <climits>
#include <cstring>
#include <deque>

#include "smfkit/mergedfilter.h"
#include "smfkit/midireader.h"
#include "smfkit/midireader_parse.h"
#include "smfkit/midiwriter.h"
#include "smfkit/namedfile.h"
#include "smfkit/tempomap.h"

namespace {

// Every event to rawevent(), and the system exclusive messages among them
// too: the loader takes the bytes of each event as they stand in the file.
constexpr std::uint16_t rawoptions = MidiReader::optraw | MidiReader::optnoresets | MidiReader::optrawnotes |
                                     MidiReader::optrawkeypressure | MidiReader::optrawcontrol |
                                     MidiReader::optrawprogram | MidiReader::optrawchannelpressure |
                                     MidiReader::optrawpitchbend;

// Reads a file into a MidiFile.
class Loader final : public MidiReader {
public:
    // Loads into `file`, reporting through `reports`.
    Loader(MidiFile* file, const MidiFile* reports, const char* name, std::FILE* handle)
        : MidiReader(name, handle, handle ? readmode : loadmode), file_(file), reports_(reports)
    {
        options_ = rawoptions;
    }

    // Parses the event, then takes the bytes of a meta or system exclusive event from the file.
    std::int32_t readevent(std::int32_t trackend) override;
    // Takes format and division.
    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override;
    // Starts a track.
    void trackstart(std::int16_t track, std::uint32_t length, std::int16_t channel) override;
    // Counts the ticks.
    void deltatime(std::uint32_t ticks) override;
    // Keeps a channel, system common or real-time message.
    void rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data) override;
    // One track chunk, every delta time taken: what a file holds is loaded,
    // however long its pauses; 1 on success.
    int readtrack(std::int16_t track) override;
    void error(const char* message) override { reports_->error(message); }
    void warning(const char* message) override { reports_->warning(message); }

    // Gives back the slack of the track being read.
    void finishtrack();

private:
    // A meta or system exclusive event the file ends in: its length field
    // made to declare only the bytes there (a message closed with an F7),
    // as the writer copies such an event; 0 when not even the length field
    // is there.
    int cutevent(unsigned char status);
    // The bytes from `from` to `to` of the file, appended to `out`; 0 when the file ends before.
    int copybytes(std::int32_t from, std::int32_t to, std::vector<unsigned char>& out);

    MidiFile* file_;
    const MidiFile* reports_;
    MidiTrack* track_ = nullptr;
    std::uint64_t tick_ = 0;
    std::uint32_t lastdelta_ = 0;
    std::vector<unsigned char> bytes_;
};

std::int32_t Loader::readevent(std::int32_t trackend)
{
    const std::int32_t parsed = parseevent(*this, trackend);
    if (parsed <= 0)
        return parsed;
    const unsigned char* first = readaccess(eventstart_, 1);
    const unsigned char status = first ? first[0] : 0;
    if (status != 0xF0 && status != 0xF7 && status != 0xFF)
        return parsed;
    const std::int32_t end = midipos_;
    bytes_.clear();
    const std::int32_t there = end < midilength() ? end : midilength();
    const int whole = copybytes(eventstart_ + 1, there, bytes_) && there == end;
    // The reader repositions before every read; the event ends where it said.
    seek(end);
    if (!whole && !cutevent(status)) {
        warning("event runs past the end of its file, not loaded");
        return parsed;
    }
    const MidiEvent event = MidiEvent::raw(static_cast<std::int64_t>(tick_), status, bytes_.data(),
                                           static_cast<std::uint32_t>(bytes_.size()), true);
    track_->append(event);
    // An end of track due with the event before it ends the track, as smflat
    // reads it; a later one is an ordinary event, and the chunk goes on.
    if (event.isendoftrack() && lastdelta_ == 0) {
        if (end < trackend) {
            char text[96];
            std::snprintf(text, sizeof text, "%ld bytes garbage at end of track %d",
                          static_cast<long>(static_cast<std::int64_t>(trackend) - end), static_cast<int>(tracknumber_));
            warning(text);
        }
        trackstop_ = 1;
    }
    return parsed;
}

int Loader::readtrack(std::int16_t track)
{
    if (failed_)
        return 0;
    runningstatus_ = -1;
    const std::uint32_t id = readlong();
    if (failed_)
        return 0;
    if (id != 0x4D54726B) {
        error("missing midi track MTrk");
        return 0;
    }
    const std::uint32_t length = readlong();
    if (failed_)
        return 0;
    trackstart(track, length, -1);
    const std::int64_t chunkend = static_cast<std::int64_t>(midipos_) + length;
    const std::int32_t end = chunkend > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(chunkend);
    trackstop_ = 0;
    while (!trackstop_ && midipos_ < end) {
        const std::uint32_t ticks = readvarlen();
        if (failed_)
            return 0;
        deltatime(ticks);
        // A chunk may end in a bare delta time: no event follows inside it.
        if (midipos_ >= end)
            break;
        if (readevent(end) <= 0 || failed_)
            return 0;
    }
    trackstop_ = 0;
    seek(end);
    return 1;
}

int Loader::cutevent(unsigned char status)
{
    std::size_t at = status == 0xFF ? 1 : 0;
    if (bytes_.size() <= at)
        return 0;
    std::size_t field = at;
    while (field < bytes_.size() && field < at + 4 && (bytes_[field] & 0x80))
        ++field;
    if (field >= bytes_.size())
        return 0;
    ++field;
    std::vector<unsigned char> data(bytes_.begin() + static_cast<std::ptrdiff_t>(field), bytes_.end());
    // A message is closed by its F7, which its length counts.
    if (status != 0xFF)
        data.push_back(0xF7);
    // A meta event's type, length field and data; of a message, the last two.
    const MidiEvent rebuilt =
        MidiEvent::meta(0, status == 0xFF ? bytes_[0] : 0, data.data(), static_cast<std::uint32_t>(data.size()));
    bytes_.assign(rebuilt.bytes() + (status == 0xFF ? 0 : 1), rebuilt.bytes() + rebuilt.size());
    warning("event runs past the end of its file, cut");
    return 1;
}

int Loader::copybytes(std::int32_t from, std::int32_t to, std::vector<unsigned char>& out)
{
    // Piece by piece as the window holds them: what the file announces is
    // never allocated before it is read.
    while (from < to) {
        std::uint16_t count = available(from);
        if (static_cast<std::int64_t>(to) - from < count)
            count = static_cast<std::uint16_t>(to - from);
        const unsigned char* p = count ? readaccess(from, count) : nullptr;
        if (!p)
            return 0;
        out.insert(out.end(), p, p + count);
        from += count;
    }
    return 1;
}

void Loader::header(std::int16_t format, std::int16_t /*ntracks*/, std::int16_t division)
{
    file_->setformat(format);
    file_->setdivision(division);
}

void Loader::trackstart(std::int16_t /*track*/, std::uint32_t length, std::int16_t /*channel*/)
{
    finishtrack();
    track_ = &file_->addtrack();
    tick_ = 0;
    lastdelta_ = 0;
    // Most events take three bytes or more; only the bytes really there count.
    const std::int64_t left = static_cast<std::int64_t>(midilength()) - midipos();
    const std::int64_t held = left < static_cast<std::int64_t>(length) ? left : static_cast<std::int64_t>(length);
    if (held > 0)
        track_->reserve(static_cast<std::size_t>(held / 3 + 1));
}

void Loader::finishtrack()
{
    if (track_)
        track_->shrink();
}

void Loader::deltatime(std::uint32_t ticks)
{
    tick_ += ticks;
    lastdelta_ = ticks;
}

void Loader::rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data)
{
    // Meta and system exclusive events are taken whole by readevent().
    if (status == 0xF0 || status == 0xFF)
        return;
    track_->append(
        MidiEvent::raw(static_cast<std::int64_t>(tick_), static_cast<std::uint8_t>(status), data, length, true));
}

// Copies the whole of `file` into `bytes`; 0 on a read error.
int readall(std::FILE* file, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return 0;
    unsigned char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return std::ferror(file) ? 0 : 1;
}

// Writes a MidiFile's events with the bytes they hold.
class Saver final : public MidiWriter {
public:
    Saver(const MidiFile* file, const char* name) : MidiWriter(name), file_(file) {}

    // Writes header and tracks.
    void writefile();
    // The pauses of a file as held are its own: written without the writer's warning.
    void largepause(std::uint32_t /*ticks*/) override {}
    void error(const char* message) override
    {
        if (!quiet_)
            file_->error(message);
    }
    void warning(const char* message) override
    {
        if (!quiet_)
            file_->warning(message);
    }

private:
    // Writes the events of a track.
    void writeevents(const MidiTrack& track);
    // Writes one event after its delta time; `last` for a track's last
    // event, `measure` to give a message without a length field one; where
    // the bytes of such a message start into `start` when given.
    void writeevent(const MidiEvent& event, bool last, bool measure, std::int32_t* start);
    // Marks in `measure_` the messages without a length field of `track`
    // that a reader would take as measured by their first bytes, finding an
    // F7 where that length ends: as written they would not read back the same.
    void findunmeasured(const MidiTrack& track);
    // Writes `track` alone into a temporary file with the messages of
    // `measure_` measured: its bytes, and in `starts` (one an event, -1
    // preset) where each message that could be misread starts; 0 on failure.
    int writealone(const MidiTrack& track, std::vector<unsigned char>& bytes, std::vector<std::int32_t>& starts);

    std::vector<bool> measure_;
    std::vector<std::int32_t> starts_;
    bool quiet_ = false;

    const MidiFile* file_;
};

// How far past the end of a system exclusive message without a length
// field a reader taking its first bytes as one looks for the F7 that would
// confirm it; 0 when no reader does, UINT64_MAX when the field would run on
// into the bytes after the message.
std::uint64_t overreach(const MidiEvent& event)
{
    const std::uint8_t status = event.status();
    if ((status != 0xF0 && status != 0xF7) || !event.wellformed())
        return 0;
    const unsigned char* p = event.bytes();
    const std::uint32_t size = event.size();
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (i == size)
            return UINT64_MAX;
        value = value << 7 | (p[i] & 0x7F);
        if (p[i] < 0x80)
            return value + i + 1 > size ? value + i + 1 - size : 0;
    }
    return 0;
}

void Saver::findunmeasured(const MidiTrack& track)
{
    measure_.clear();
    starts_.clear();
    const std::size_t count = track.size();
    std::size_t candidates = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t status = track.status(i);
        if ((status == 0xF0 || status == 0xF7) && overreach(track.event(i)))
            ++candidates;
    }
    if (!candidates)
        return;
    measure_.assign(count, false);
    // Where a reader would look depends on the bytes written after the
    // message: the track is written alone, and the messages it would misread
    // are measured, until none is left. Each round measures one more at
    // least; a track where measuring keeps moving F7s into reach has every
    // such message measured after a few rounds.
    for (int round = 0;; ++round) {
        std::vector<unsigned char> bytes;
        std::vector<std::int32_t> starts(count, -1);
        if (round == 8 || !writealone(track, bytes, starts)) {
            // Cannot look, or no end in sight: every such message measured.
            for (std::size_t i = 0; i < count; ++i)
                measure_[i] = (track.status(i) == 0xF0 || track.status(i) == 0xF7) && overreach(track.event(i));
            return;
        }
        bool misread = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (starts[i] < 0 || measure_[i])
                continue;
            // As the reader decodes a length field, then checks for its F7.
            std::uint64_t length = 0;
            std::size_t at = static_cast<std::size_t>(starts[i]);
            bool decoded = false;
            for (int n = 0; n < 4 && at < bytes.size() && !decoded; ++n) {
                length = length << 7 | (bytes[at] & 0x7F);
                decoded = bytes[at++] < 0x80;
            }
            const std::uint64_t last = at + length - 1;
            if (decoded && length >= 1 && last < bytes.size() && bytes[last] == 0xF7) {
                measure_[i] = true;
                misread = true;
            }
        }
        if (!misread)
            return;
    }
}

int Saver::writealone(const MidiTrack& track, std::vector<unsigned char>& bytes, std::vector<std::int32_t>& starts)
{
    std::FILE* scratch = opentemporary();
    if (!scratch)
        return 0;
    int written;
    {
        Saver trial(file_, nullptr);
        trial.quiet_ = true;
        trial.measure_ = measure_;
        trial.starts_.swap(starts);
        trial.open(nullptr, scratch, MidiStream::writemode);
        trial.writeheader(0, 1, file_->division());
        trial.begintrack();
        trial.writeevents(track);
        trial.endtrack();
        trial.close();
        written = !trial.writefailed();
        trial.starts_.swap(starts);
    }
    const int read = written && readall(scratch, bytes);
    std::fclose(scratch);
    return read;
}

void Saver::writefile()
{
    writeheader(file_->format(), static_cast<std::int16_t>(file_->ntracks()), file_->division());
    for (const MidiTrack& track : file_->tracks()) {
        begintrack();
        findunmeasured(track);
        writeevents(track);
        endtrack();
    }
}

void Saver::writeevents(const MidiTrack& track)
{
    std::int64_t at = 0;
    const std::size_t count = track.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t tick = track.tick(i);
        // Out of order (after free editing): taken as the same tick.
        std::uint64_t delta = tick > at ? static_cast<std::uint64_t>(tick - at) : 0;
        if (tick > at)
            at = tick;
        const MidiEvent event = track.event(i);
        // An end of track with no delta time ends the track for a reader:
        // one before the last event would hide the events after it.
        if (delta == 0 && i + 1 < count && event.isendoftrack()) {
            warning("end of track before the last event not saved");
            continue;
        }
        for (; delta > 0xFFFFFFFFu; delta -= 0xFFFFFFFFu)
            deltatime(0xFFFFFFFFu);
        if (delta)
            deltatime(static_cast<std::uint32_t>(delta));
        const bool measure = !measure_.empty() && measure_[i];
        writeevent(event, i + 1 == count, measure, !measure && !starts_.empty() ? &starts_[i] : nullptr);
    }
}

void Saver::writeevent(const MidiEvent& event, bool last, bool measure, std::int32_t* start)
{
    // Bytes that do not hold what their status says would make the rest of
    // the track unreadable.
    if (!event.wellformed()) {
        warning("malformed event not saved");
        return;
    }
    const std::uint8_t status = event.status();
    const unsigned char* bytes = event.bytes();
    const std::uint32_t size = event.size();
    if (status < 0xF0 && status >= 0x80 && size == (((status & 0xE0) == 0xC0) ? 1u : 2u)) {
        const std::int16_t channel = status & 0x0F;
        const unsigned char high = static_cast<unsigned char>(bytes[0] | (size > 1 ? bytes[1] : 0));
        // Data bytes of 0x80 or more go as they are; the encoders would cut them.
        if (!(high & 0x80)) {
            switch (status & 0xF0) {
            case 0x80:
                // The encoder writes a note off of velocity 0 as a note on
                // after a note on: this one is kept as it was.
                if (bytes[1] == 0)
                    laststatus_ = laststatus_ == status ? laststatus_ : -1;
                noteoff(channel, bytes[0], bytes[1]);
                return;
            case 0x90: noteon(channel, bytes[0], bytes[1]); return;
            case 0xA0: keypressure(channel, bytes[0], bytes[1]); return;
            case 0xB0: controlchange(channel, bytes[0], bytes[1]); return;
            case 0xC0: programchange(channel, bytes[0]); return;
            case 0xD0: channelpressure(channel, bytes[0]); return;
            default: pitchbend(channel, static_cast<std::uint16_t>(bytes[0] + 128 * bytes[1])); return;
            }
        }
    }
    if (status < 0xF0 && size <= 0xFFFF) {
        rawevent(status, static_cast<std::uint16_t>(size), bytes);
        return;
    }
    // Meta, system exclusive and system messages: the bytes as held, the
    // length fields among them.
    writedelta();
    writestatus(status);
    if (measure)
        writevarlen(size);
    else if (start && overreach(event))
        *start = writepos();
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t piece = size - done < 0xFFFF ? size - done : 0xFFFF;
        writebytes(static_cast<std::uint16_t>(piece), bytes + done);
        done += piece;
    }
    // The writer adds an end of track to a track that lacks one at its end.
    if (last && event.isendoftrack())
        eotwritten_ = 1;
}

// Merges a file's tracks into a writer, its reports going to the MidiFile.
class Merger final : public MergedFilter {
public:
    Merger(const MidiFile* file, MidiWriter* writer) : MergedFilter(nullptr, writer), file_(file) {}
    void error(const char* message) override { file_->error(message); }
    void warning(const char* message) override { file_->warning(message); }

private:
    const MidiFile* file_;
};

const char* const notempfile = "cannot create a temporary file";

} // namespace

MidiFile::MidiFile(std::int16_t format, std::size_t ntracks, std::int16_t division)
    : format_(format), division_(division), tracks_(ntracks)
{}

int MidiFile::load(const char* name)
{
    tracks_.clear();
    Loader loader(this, this, name, nullptr);
    const int read = loader.readmidi();
    loader.finishtrack();
    return read;
}

int MidiFile::load(std::FILE* file)
{
    return loadfrom(file, this);
}

int MidiFile::loadfrom(std::FILE* file, const MidiFile* reports)
{
    tracks_.clear();
    if (!file || std::fseek(file, 0, SEEK_SET) != 0) {
        reports->error("no midi file to read");
        return 0;
    }
    Loader loader(this, reports, nullptr, file);
    const int read = loader.readmidi();
    loader.finishtrack();
    return read;
}

int MidiFile::load(const std::vector<unsigned char>& bytes)
{
    std::FILE* file = opentemporary();
    if (!file) {
        tracks_.clear();
        error(notempfile);
        return 0;
    }
    int read = 0;
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size())
        read = load(file);
    else
        error("write error (maybe disk full)");
    std::fclose(file);
    return read;
}

int MidiFile::write(const char* name, std::FILE* file) const
{
    // A named file is replaced only by a complete one; the writer reports
    // a name it cannot create.
    Saver saver(this, file ? nullptr : name);
    if (file)
        saver.open(nullptr, file, MidiStream::writemode);
    saver.writefile();
    if (saver.writefailed()) {
        saver.discard();
        return 0;
    }
    saver.close();
    return saver.writefailed() ? 0 : 1;
}

int MidiFile::save(const char* name) const
{
    if (!name || !*name) {
        error("no midi file to write");
        return 0;
    }
    return write(name, nullptr);
}

int MidiFile::save(std::vector<unsigned char>& bytes) const
{
    bytes.clear();
    std::FILE* file = opentemporary();
    if (!file) {
        error(notempfile);
        return 0;
    }
    int written = write(nullptr, file);
    if (written && !readall(file, bytes)) {
        error("read error on a temporary file");
        bytes.clear();
        written = 0;
    }
    std::fclose(file);
    return written;
}

MidiTrack& MidiFile::addtrack()
{
    tracks_.emplace_back();
    return tracks_.back();
}

void MidiFile::sort()
{
    for (MidiTrack& track : tracks_)
        track.sort();
}

std::size_t MidiFile::nevents() const
{
    std::size_t count = 0;
    for (const MidiTrack& track : tracks_)
        count += track.size();
    return count;
}

std::vector<MidiNote> MidiFile::notes() const
{
    std::vector<MidiNote> notes;
    TempoMap map(division_);
    const bool pertrack = format_ == 2;
    auto addtempos = [&map](const MidiTrack& track) {
        for (std::size_t i = 0; i < track.size(); ++i) {
            if (track.status(i) != 0xFF)
                continue;
            const std::int32_t tempo = track.event(i).tempo();
            const std::int64_t tick = track.tick(i);
            if (tempo >= 0 && tick <= UINT32_MAX)
                map.addtempo(static_cast<std::uint32_t>(tick), tempo);
        }
    };
    if (!pertrack) {
        for (const MidiTrack& track : tracks_)
            addtempos(track);
    }
    auto seconds = [&map](std::int64_t tick) {
        return map.seconds(tick > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(tick));
    };
    // The open notes of each channel and key, first in first out.
    std::vector<std::deque<std::size_t>> open(16 * 128);
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        const MidiTrack& track = tracks_[t];
        if (pertrack) {
            map.clear();
            addtempos(track);
        }
        const std::size_t first = notes.size();
        for (std::size_t i = 0; i < track.size(); ++i) {
            const std::uint8_t status = track.status(i);
            if (status < 0x80 || status >= 0xA0)
                continue;
            const MidiEvent event = track.event(i);
            const int key = event.key();
            if (key < 0 || key > 127 || event.velocity() < 0)
                continue;
            std::deque<std::size_t>& waiting = open[static_cast<std::size_t>(event.channel() * 128 + key)];
            if (event.isnoteon()) {
                waiting.push_back(notes.size());
                notes.push_back({t, event.channel(), key, event.velocity(), -1, event.tick(), event.tick(), 0.0, 0.0});
            } else if (!waiting.empty()) {
                MidiNote& note = notes[waiting.front()];
                waiting.pop_front();
                note.end = event.tick();
                note.offvelocity = event.velocity();
            }
        }
        for (std::deque<std::size_t>& waiting : open) {
            for (std::size_t index : waiting)
                notes[index].end = track.endtick();
            waiting.clear();
        }
        for (std::size_t n = first; n < notes.size(); ++n) {
            notes[n].startseconds = seconds(notes[n].start);
            notes[n].endseconds = seconds(notes[n].end);
        }
    }
    return notes;
}

MidiFile MidiFile::merged() const
{
    MidiFile result(0, 0, division_);
    std::FILE* source = opentemporary();
    std::FILE* target = source ? opentemporary() : nullptr;
    if (!target) {
        error(notempfile);
        if (source)
            std::fclose(source);
        return result;
    }
    if (write(nullptr, source)) {
        Saver writer(this, nullptr);
        writer.open(nullptr, target, MidiStream::writemode);
        // The filter is made without a name, then given the file saved above.
        Merger merger(this, &writer);
        merger.close();
        merger.open(nullptr, source, MidiStream::readmode);
        merger.readmidi();
        writer.close();
        merger.close();
        if (!writer.writefailed())
            result.loadfrom(target, this);
    }
    std::fclose(target);
    std::fclose(source);
    return result;
}

void MidiFile::error(const char* message) const
{
    std::fprintf(stderr, "error: %s\n", message);
}

void MidiFile::warning(const char* message) const
{
    std::fprintf(stderr, "warning: %s\n", message);
}

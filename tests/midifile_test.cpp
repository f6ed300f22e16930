// MidiFile: exact round trips, editing, notes and bad input.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "smfkit/midifile.h"
#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// Collects the reports instead of printing them.
class QuietFile : public MidiFile {
public:
    // Mutable because error and warning are const in the base class, yet each call has to append
    // here. Tests compare entries whole or by prefix, so the "error: " and "warning: " tags are
    // part of what they check.
    mutable std::vector<std::string> reports;
    void error(const char* message) const override { reports.push_back(std::string("error: ") + message); }
    void warning(const char* message) const override { reports.push_back(std::string("warning: ") + message); }
};

// Reads in binary mode, byte by byte. A path that cannot be opened gives an empty vector rather
// than a failure, so a caller sees it as an empty file.
Bytes readbytes(const std::filesystem::path& path)
{
    Bytes out;
    if (std::FILE* f = std::fopen(path.string().c_str(), "rb")) {
        // An int, so that a byte of 0xFF stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    return out;
}

// Turns bytes into text so that a failed comparison prints readable hex; the bytes 0 and 255
// become "00 ff ".
std::string hexof(const Bytes& bytes)
{
    std::string out;
    // Two digits, the space and the terminating zero fill the four chars exactly.
    char two[4];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x ", b);
        out += two;
    }
    return out;
}

// A file written by the library's writer with every kind of event.
Bytes writerfile()
{
    // AccessorsOfTheCommonKinds looks these events up by index, so a call added or moved below
    // shifts the indexes it uses.
    TempFile tmp;
    {
        // The inner scope ends the writer before contents() reads the file back.
        MidiWriter w(tmp.name());
        w.writeheader(1, 3, 480);
        w.begintrack();
        w.textevent(3, 5, "trackname", reinterpret_cast<const unsigned char*>("Tempo"));
        w.tempo(500000);
        w.timesignature(3, 4, 24, 8);
        w.keysignature(-3, 1);
        w.smpteoffset(1, 2, 3, 4, 5, 6);
        // Puts the next tempo at tick 1920, where it becomes event 5 of its track.
        w.deltatime(1920);
        w.tempo(400000);
        // The largest delta time is 0x0FFFFFFF, four bytes of seven bits. Three of those make
        // 0x2FFFFFFD, three ticks short of this pause, so at least four delta times are needed.
        w.deltatime(0x30000000); // past what one delta time holds
        w.endtrack();
        w.begintrack();
        w.channelprefix(1);
        w.midiport(2);
        w.programchange(1, 40);
        w.controlchange(1, 7, 100);
        w.noteon(1, 60, 100);
        w.deltatime(240);
        w.noteon(1, 64, 90);
        w.deltatime(240);
        w.noteoff(1, 60, 0); // a note on of velocity 0 after a note on
        w.noteoff(1, 64, 64);
        w.deltatime(10);
        w.noteoff(1, 65, 0); // after a note off: stays a note off
        w.pitchbend(1, 8192 + 100);
        w.keypressure(1, 60, 3);
        w.channelpressure(1, 20);
        // No event follows but the end of track, so its tick alone records this pause. A value of
        // 100000 takes a three-byte delta time.
        w.deltatime(100000);
        w.endtrack();
        w.begintrack();
        // The data start after the F0 and include the closing F7, which counts in the length.
        const unsigned char gm[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
        w.sysex(sizeof gm, gm);
        // The bytes stay below 0x80 up to the closing F7. The length takes two bytes in the file,
        // 0x97 0x38, since 23 * 128 + 56 = 3000.
        std::vector<unsigned char> longdata(3000, 0x11);
        longdata.back() = 0xF7;
        w.sysex(static_cast<std::uint16_t>(longdata.size()), longdata.data());
        // Larger than the 0xFFFF bytes passed below, the most a 16-bit length can state, so the
        // call stays inside the buffer.
        std::vector<unsigned char> text(70000, 'x');
        w.metaevent(0x01, 0xFFFF, text.data());
        // Goes out as two seven-bit halves, 44 and then 2, since 2 * 128 + 44 = 300.
        w.songposition(300);
        w.songselect(3);
        w.tunerequest();
        w.timingclock();
        w.realtimestart();
        w.realtimecontinue();
        w.realtimestop();
        w.activesensing();
        w.sequencenumber(7);
        w.endtrack();
        w.close();
    }
    return tmp.contents();
}

// The events of a file as the library's streaming reader logs them, with
// their tracks and absolute ticks; left out are the chunk lengths, the
// progress and the ends of track (saving adds one where a track lacks it).
std::vector<std::string> eventlog(const Bytes& bytes)
{
    TempFile tmp(bytes);
    RecorderOn<MidiReader> reader(tmp.name(), nullptr, MidiStream::readmode);
    // The stamps put track and tick into the logged lines, so dropping the delta time lines below
    // loses no timing. Two files that split a pause differently would still compare by absolute
    // tick.
    reader.stamps = true;
    reader.readmidi();
    std::vector<std::string> calls;
    for (const std::string& call : reader.calls)
        if (call.find("trackstart") == std::string::npos && call.find("deltatime") == std::string::npos &&
            call.find("progress") == std::string::npos && call.find("endoftrack") == std::string::npos)
            calls.push_back(call);
    return calls;
}

} // namespace

TEST(MidiFileRoundTrip, WriterFileSavesToIdenticalBytes)
{
    // Comparing against the writer's own output checks that loading keeps details such as the
    // split pause and the 9n form of a note off, which a save that encoded afresh could change.
    const Bytes original = writerfile();
    QuietFile file;
    ASSERT_TRUE(file.load(original));
    EXPECT_EQ(file.format(), 1);
    EXPECT_EQ(file.division(), 480);
    // An assertion that stops the test, since a wrong track count makes the byte comparison below
    // pointless.
    ASSERT_EQ(file.ntracks(), 3u);
    Bytes saved;
    ASSERT_TRUE(file.save(saved));
    EXPECT_EQ(hexof(saved), hexof(original));

    // The same through named files.
    TempFile in(original);
    TempFile out;
    QuietFile named;
    ASSERT_TRUE(named.load(in.name()));
    ASSERT_TRUE(named.save(out.name()));
    EXPECT_EQ(hexof(out.contents()), hexof(original));
    // A well-formed file must pass through load and save without an error or a warning.
    EXPECT_TRUE(file.reports.empty());
}

TEST(MidiFileRoundTrip, ExactBytesOfFormsTheWriterDoesNotChoose)
{
    struct Case {
        const char* what;
        Bytes events;
    };
    // Each entry has a second, plainer encoding that a save might slip into. In the unmeasured
    // message, 0x43 read as a length would be 67, far past the end of the chunk, so it has to be
    // data. The length 0x80 0x02 is just 2 with a needless leading byte. The tempo has four data
    // bytes, of which the first three make 500000.
    const std::vector<Case> cases = {
        {"escaped system exclusive", {0x00, 0xF7, 0x03, 0x01, 0x02, 0xF7}},
        {"system exclusive without a length field", {0x00, 0xF0, 0x43, 0x10, 0x05, 0x85, 0xF7}},
        {"a length field longer than needed", {0x00, 0xFF, 0x01, 0x80, 0x02, 'h', 'i'}},
        {"a meta event of an unknown type", {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41}},
        {"a padded tempo", {0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}},
        {"a key signature out of range", {0x00, 0xFF, 0x59, 0x02, 0x09, 0x03}},
        {"a note off of velocity 0 after a note on",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x3C, 0x00}},
        {"resets kept as written", {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {"an end of track due later, events after it",
         {0x00, 0x90, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The closing end of track is added here, so the last case holds two of them: its own at
        // tick 5 and this one after the note off at tick 10.
        const Bytes original = smf(1, 96, {mtrk(cat({c.events, {0x00, 0xFF, 0x2F, 0x00}}))});
        QuietFile file;
        ASSERT_TRUE(file.load(original));
        Bytes saved;
        ASSERT_TRUE(file.save(saved));
        EXPECT_EQ(hexof(saved), hexof(original));
    }
}

TEST(MidiFileRoundTrip, ShippedFilesKeepTheirEvents)
{
    const std::filesystem::path root = SOURCE_DIR;
    std::vector<std::filesystem::path> paths = {root / "examples" / "band.mid"};
    // The iterator throws if the directory is missing, so a wrong SOURCE_DIR fails the test
    // instead of quietly testing less.
    for (const auto& entry : std::filesystem::directory_iterator(root / "fuzz" / "seeds"))
        paths.push_back(entry.path());
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        const Bytes original = readbytes(path);
        QuietFile file;
        // Kept rather than asserted, because a seed may be damaged. Such a file must still save,
        // but its events are compared with the original only when the load reports success.
        const int loaded = file.load(path.string().c_str());
        Bytes saved;
        ASSERT_TRUE(file.save(saved));
        if (loaded) {
            EXPECT_EQ(eventlog(saved), eventlog(original));
        }
        // A second round gives the same bytes again.
        QuietFile again;
        // Whatever the source was like, the file just saved has to load without failing.
        ASSERT_TRUE(again.load(saved));
        Bytes resaved;
        ASSERT_TRUE(again.save(resaved));
        // The first save may change bytes, for example by adding an end of track; the second has
        // nothing left to change.
        EXPECT_EQ(hexof(resaved), hexof(saved));
    }
}

TEST(MidiFileRoundTrip, MemoryAndFileAgree)
{
    const Bytes original = writerfile();
    TempFile tmp(original);
    QuietFile fromfile;
    QuietFile frommemory;
    ASSERT_TRUE(fromfile.load(tmp.name()));
    ASSERT_TRUE(frommemory.load(original));
    ASSERT_EQ(fromfile.nevents(), frommemory.nevents());
    for (std::size_t t = 0; t < fromfile.ntracks(); ++t) {
        // Stops the test on a mismatch, because the inner loop uses one size to index both tracks.
        ASSERT_EQ(fromfile.track(t).size(), frommemory.track(t).size());
        for (std::size_t i = 0; i < fromfile.track(t).size(); ++i) {
            const MidiEvent a = fromfile.track(t).event(i);
            const MidiEvent b = frommemory.track(t).event(i);
            EXPECT_EQ(a.tick(), b.tick());
            EXPECT_EQ(a.status(), b.status());
            // Copying both ranges into vectors makes the check compare contents; comparing the
            // pointers would compare addresses.
            EXPECT_EQ(Bytes(a.bytes(), a.bytes() + a.size()), Bytes(b.bytes(), b.bytes() + b.size()));
        }
    }
}

TEST(MidiFileEvents, AccessorsOfTheCommonKinds)
{
    QuietFile file;
    ASSERT_TRUE(file.load(writerfile()));
    // The indexes follow the order of calls in writerfile: name, tempo, time signature, key
    // signature, SMPTE offset, then the second tempo as event 5.
    const MidiTrack& tempo = file.track(0);
    EXPECT_EQ(tempo.event(0).text(), "Tempo");
    EXPECT_EQ(tempo.event(0).metatype(), 3);
    EXPECT_EQ(tempo.event(1).tempo(), 500000);
    int n, d, c, q;
    ASSERT_TRUE(tempo.event(2).timesignature(n, d, c, q));
    // The denominator comes back as 4, although the file stores it as the power of two, 2.
    EXPECT_EQ(std::vector<int>({n, d, c, q}), std::vector<int>({3, 4, 24, 8}));
    int sf, minor;
    ASSERT_TRUE(tempo.event(3).keysignature(sf, minor));
    // Three flats, stored as the signed byte 0xFD; reading it unsigned would give 253.
    EXPECT_EQ(sf, -3);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(tempo.event(5).tick(), 1920);
    EXPECT_EQ(tempo.event(5).tempo(), 400000);
    // The writer split the pause with empty text events; the end of track keeps its tick.
    EXPECT_EQ(tempo.event(tempo.size() - 1).tick(), 1920 + 0x30000000LL);
    // Addressed from the end, because the number of filler events before it depends on how the
    // writer splits the pause.
    EXPECT_TRUE(tempo.event(tempo.size() - 1).isendoftrack());

    const MidiTrack& notes = file.track(1);
    // Events 0 and 1 are the channel prefix and the port, so the program change is event 2.
    const MidiEvent program = notes.event(2);
    EXPECT_EQ(program.kind(), MidiEvent::programkind);
    EXPECT_EQ(program.channel(), 1);
    EXPECT_EQ(program.data1(), 40);
    EXPECT_EQ(notes.event(3).kind(), MidiEvent::controllerkind);
    EXPECT_EQ(notes.event(3).data2(), 100);
    EXPECT_TRUE(notes.event(4).isnoteon());
    EXPECT_EQ(notes.event(4).key(), 60);
    EXPECT_EQ(notes.event(4).velocity(), 100);
    EXPECT_TRUE(notes.event(6).isnoteoff()); // 9n with velocity 0
    // The writer kept the status of the note on before it, so the event counts as a note off while
    // its status byte is still 0x91.
    EXPECT_EQ(notes.event(6).status(), 0x91);
    EXPECT_EQ(notes.event(9).bend(), 8192 + 100);
    // A tempo asked of an event that is none gives -1, not an error.
    EXPECT_EQ(notes.event(9).tempo(), -1);

    const MidiTrack& system = file.track(2);
    EXPECT_EQ(system.event(0).kind(), MidiEvent::sysexkind);
    // The length counts the data with the closing F7, but neither the F0 nor the length field.
    EXPECT_EQ(system.event(1).length(), 3000u);
    EXPECT_EQ(system.event(2).length(), 0xFFFFu);
    EXPECT_EQ(system.event(3).kind(), MidiEvent::systemkind);
}

TEST(MidiFileEditing, InsertEraseReplaceSort)
{
    // Inserted out of order on purpose: insert places an event by its tick, and behind those
    // already at the same tick. The ticks end up as 0, 5, 10, 10, 10.
    MidiTrack track;
    track.insert(MidiEvent::noteon(10, 0, 60, 100));
    track.insert(MidiEvent::noteon(0, 0, 61, 100));
    track.insert(MidiEvent::noteon(10, 0, 62, 100)); // after the one already at 10
    track.insert(MidiEvent::text(5, 1, std::string(100, 'a')));
    track.insert(MidiEvent::noteon(10, 0, 63, 100));
    // Shows a track as one list of numbers: a note gives its key, a text event its negated tick.
    // Hence -5 below is the text at tick 5.
    auto keys = [&track]() {
        std::vector<int> out;
        for (std::size_t i = 0; i < track.size(); ++i)
            out.push_back(track.event(i).status() == 0xFF ? -static_cast<int>(track.tick(i)) : track.event(i).key());
        return out;
    };
    EXPECT_EQ(keys(), std::vector<int>({61, -5, 60, 62, 63}));

    track.erase(1);
    EXPECT_EQ(keys(), std::vector<int>({61, 60, 62, 63}));
    // A separate event: changing it leaves the track alone until replace puts it back.
    MidiEvent changed = track.event(2);
    changed.setdata1(70);
    changed.settick(0);
    // Replace keeps the position even though the tick is now 0, so the ticks run 0, 10, 0, 10 and
    // the track is out of order until sort is called.
    track.replace(2, changed);
    EXPECT_EQ(keys(), std::vector<int>({61, 60, 70, 63}));
    EXPECT_FALSE(track.sorted());
    track.settick(3, 0);
    track.settick(1, 1LL << 40); // past 32 bits
    // The ticks are now 0, 2^40, 0, 0. The sort must be stable: 61, 70 and 63 share tick 0 and
    // keep their order, and 60 goes last. Cutting ticks to 32 bits would turn 2^40 into 0 and
    // leave 60 second.
    track.sort();
    EXPECT_EQ(keys(), std::vector<int>({61, 70, 63, 60}));
    EXPECT_EQ(track.tick(3), 1LL << 40);
    EXPECT_EQ(track.removeif([](const MidiEvent& e) { return e.key() == 70; }), 1u);
    EXPECT_EQ(keys(), std::vector<int>({61, 63, 60}));

    // An event of the track put back into it while its pool grows.
    const std::size_t at = track.insert(MidiEvent::text(2, 1, std::string(40, 'c')));
    for (int i = 0; i < 100; ++i)
        track.replace(at, track.event(at));
    EXPECT_EQ(track.event(at).text(), std::string(40, 'c'));
    // Back to 61, 63, 60, with the first two at tick 0 and the last at 2^40.
    track.erase(at);

    // A long event keeps its tick and bytes through replacing and sorting.
    track.insert(MidiEvent::text((1LL << 33) + 3, 1, std::string(50, 'b')));
    // Moves 61 behind the text, giving 63 at 0, the text at 2^33 + 3, 61 at 2^34 and 60 at 2^40.
    track.settick(0, (1LL << 34));
    track.sort();
    ASSERT_EQ(track.size(), 4u);
    EXPECT_EQ(track.event(1).tick(), (1LL << 33) + 3);
    EXPECT_EQ(track.event(1).text(), std::string(50, 'b'));
    EXPECT_EQ(track.event(2).key(), 61);
    EXPECT_EQ(track.event(3).key(), 60);
}

TEST(MidiFileEditing, SavedEditsLoadBack)
{
    // Format 1, two tracks, 96 ticks per quarter note.
    MidiFile file(1, 2, 96);
    file.track(0).append(MidiEvent::tempo(0, 600000));
    file.track(1).append(MidiEvent::program(0, 2, 5));
    file.track(1).append(MidiEvent::noteon(0, 2, 60, 90));
    file.track(1).append(MidiEvent::noteoff(96, 2, 60));
    // Insert finds the place between the events at 0 and 96, so the saved delta times are 0, 0, 48
    // and 48. No end of track was added to either track; saving supplies both.
    file.track(1).insert(MidiEvent::controller(48, 2, 7, 80));
    Bytes saved;
    ASSERT_TRUE(file.save(saved));
    // clang-format off
    const Bytes expected = smf(1, 96, {
        mtrk({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x2F, 0x00}),
        mtrk({0x00, 0xC2, 0x05, 0x00, 0x92, 0x3C, 0x5A, 0x30, 0xB2, 0x07, 0x50,
              0x30, 0x82, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
    // clang-format on
    EXPECT_EQ(hexof(saved), hexof(expected));
}

TEST(MidiFileEditing, MalformedEventsAreNotSaved)
{
    struct Case {
        const char* what;
        std::uint8_t status;
        Bytes bytes;
    };
    // The statuses below break the form their kind requires. The message {0x05, 0xF7, 0x01, 0xF7}
    // has three bytes after a supposed length of 5, and read without a length it would stop at the
    // first F7, leaving stray bytes behind.
    const std::vector<Case> cases = {
        {"no status byte", 0x3C, {0x40}},
        {"a note with one data byte", 0x90, {0x3C}},
        {"a program change with two", 0xC0, {0x05, 0x06}},
        {"a meta event whose length field says more", 0xFF, {0x01, 0x05, 'a'}},
        {"a meta event without a length field", 0xFF, {0x01}},
        {"system exclusive neither measured nor ended", 0xF0, {0x05, 0x01}},
        // A reader looks for the F7 to confirm a length field.
        {"system exclusive measured but not ended", 0xF0, {0x02, 0x01, 0x02}},
        {"system exclusive without a length field, an F7 before its end", 0xF0, {0x05, 0xF7, 0x01, 0xF7}},
        {"an undefined system message", 0xF4, {}},
        {"a song position with one byte", 0xF2, {0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuietFile file;
        file.addtrack().append(MidiEvent::noteon(0, 0, 60, 64));
        // Raw takes status and bytes unchecked, which is how a malformed event gets into the track
        // at all.
        file.track(0).append(MidiEvent::raw(5, c.status, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())));
        file.track(0).append(MidiEvent::noteoff(10, 0, 60));
        EXPECT_FALSE(file.track(0).event(1).wellformed());
        Bytes saved;
        ASSERT_TRUE(file.save(saved));
        // Leaving the event out is a warning, and the save as a whole still succeeds.
        EXPECT_EQ(file.reports, std::vector<std::string>({"warning: malformed event not saved"}));
        // The note off keeps its tick: its delta time is 10, counted from the note on, not 5 from
        // the event left out. The header shows the defaults of a new file, format 1 and division
        // 480.
        EXPECT_EQ(hexof(saved), hexof(smf(1, 480, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})})));
    }
}

TEST(MidiFileEditing, EditedFilesReadBackAsSaved)
{
    struct Case {
        const char* what;
        Bytes events;
        void (*edit)(MidiTrack&);
        Bytes saved;
        std::vector<std::string> reports;
    };
    // In the first case the six bytes after 0x06 end on 0x40 as loaded. Without the note they are
    // 01 F7 00 F0 01 F7 and end on F7, so a reader would swallow both messages as one. The save
    // therefore writes a real length, 3, and makes 0x06 data.
    const std::vector<Case> cases = {
        // Its first byte reads as a length of 6, which in the loaded file
        // ends on no F7; with the note gone it ends on the next message's.
        {"a message without a length field brought before an F7",
         {0x00, 0xF0, 0x06, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7},
         [](MidiTrack& track) { track.erase(1); },
         {0x00, 0xF0, 0x03, 0x06, 0x01, 0xF7, 0x00, 0xF0, 0x01, 0xF7},
         {}},
        {"a message without a length field kept where no reader misreads it",
         {0x00, 0xF0, 0x06, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7},
         [](MidiTrack& track) { track.erase(2); },
         {0x00, 0xF0, 0x06, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40},
         {}},
        {"an end of track moved to the tick of the event before it",
         {0x00, 0x90, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40},
         [](MidiTrack& track) { track.settick(1, 0); },
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40},
         {"warning: end of track before the last event not saved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
        QuietFile file;
        // The end of track added here is the last event, so the indexes used by the edits refer to
        // c.events alone.
        ASSERT_TRUE(file.load(smf(1, 96, {mtrk(cat({c.events, eot}))})));
        c.edit(file.track(0));
        Bytes saved;
        ASSERT_TRUE(file.save(saved));
        EXPECT_EQ(hexof(saved), hexof(smf(1, 96, {mtrk(cat({c.saved, eot}))})));
        EXPECT_EQ(file.reports, c.reports);
        QuietFile again;
        ASSERT_TRUE(again.load(saved));
        // The saved form must need no repair: a reader takes it without a report, and saving it
        // again changes nothing.
        EXPECT_TRUE(again.reports.empty());
        Bytes resaved;
        ASSERT_TRUE(again.save(resaved));
        EXPECT_EQ(hexof(resaved), hexof(saved));
    }
}

TEST(MidiFileNotes, PairsFirstInFirstOut)
{
    // clang-format off
    const Bytes bytes = smf(1, 96, {
        mtrk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // 120 bpm
              0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,     // tick 96: 60 bpm, in mid-note
              0x00, 0xFF, 0x2F, 0x00}),
        mtrk({0x00, 0x90, 0x3C, 0x40,                       // 0: key 60 on
              0x30, 0x90, 0x3C, 0x50,                       // 48: key 60 on again, overlapping
              0x30, 0x80, 0x3C, 0x11,                       // 96: ends the first
              0x00, 0x91, 0x3C, 0x30,                       // 96: key 60 on channel 1
              0x30, 0x90, 0x3C, 0x00,                       // 144: velocity 0 ends the second
              0x00, 0x90, 0x40, 0x40,                       // 144: key 64, left open
              0x60, 0xFF, 0x2F, 0x00}),                     // 240: end
    });
    // clang-format on
    QuietFile file;
    ASSERT_TRUE(file.load(bytes));
    // Notes come in the order they start, across channels, not in the order they end.
    const std::vector<MidiNote> notes = file.notes();
    ASSERT_EQ(notes.size(), 4u);
    struct Expected {
        int channel, key, velocity, offvelocity;
        std::int64_t start, end;
        double startseconds, endseconds;
    };
    // At 500000 microseconds per 96 ticks, tick 48 is 0.25 s and tick 96 is 0.5 s. From there a
    // quarter takes a full second, so tick 144 is 1.0 s and tick 240 is 2.0 s. An offvelocity of
    // -1 marks a note that no note off ended; it lasts to the end of its track.
    const Expected expected[] = {
        {0, 60, 0x40, 0x11, 0, 96, 0.0, 0.5},
        {0, 60, 0x50, 0, 48, 144, 0.25, 1.0},
        {1, 60, 0x30, -1, 96, 240, 0.5, 2.0},
        {0, 64, 0x40, -1, 144, 240, 1.0, 2.0},
    };
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        // Tracks count from 0. The tempo changes lie in track 0 and still time the notes of track
        // 1.
        EXPECT_EQ(notes[i].track, 1u);
        EXPECT_EQ(notes[i].channel, expected[i].channel);
        EXPECT_EQ(notes[i].key, expected[i].key);
        EXPECT_EQ(notes[i].velocity, expected[i].velocity);
        EXPECT_EQ(notes[i].offvelocity, expected[i].offvelocity);
        EXPECT_EQ(notes[i].start, expected[i].start);
        EXPECT_EQ(notes[i].end, expected[i].end);
        EXPECT_DOUBLE_EQ(notes[i].startseconds, expected[i].startseconds);
        EXPECT_DOUBLE_EQ(notes[i].endseconds, expected[i].endseconds);
    }
}

TEST(MidiFileBadInput, LoadsWhatIsThereAndSaysSo)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        std::size_t tracks;
        std::size_t events;
    };
    const Bytes note = {0x00, 0x90, 0x3C, 0x40};
    // The event counts include the end of track, so a note and its end make 2. A result of 0 means
    // that something announced is missing, but what was read before it stays in the file.
    const std::vector<Case> cases = {
        {"65535 tracks announced, one there", cat({mthd(1, 0xFFFF, 96), mtrk(cat({note, {0x00, 0xFF, 0x2F, 0x00}}))}), 0,
         1, 2},
        {"100 tracks announced, one there", cat({mthd(1, 100, 96), mtrk(cat({note, {0x00, 0xFF, 0x2F, 0x00}}))}), 0, 1, 2},
        {"a chunk announcing 2 GB", cat({mthd(1, 1, 96), {'M', 'T', 'r', 'k'}, be32(0x7FFFFFF0), note, {0x00, 0xFF, 0x2F, 0x00}}),
         1, 1, 2},
        {"a meta event announcing 256 MB", cat({mthd(1, 1, 96), mtrk(cat({note, {0x00, 0xFF, 0x01, 0x87, 0xFF, 0xFF, 0x70, 'a'}}))}),
         1, 1, 2},
        // Taken as a message without a length field, up to its F7.
        {"a sysex announcing 256 MB", cat({mthd(1, 1, 96), mtrk(cat({note, {0x00, 0xF0, 0x87, 0xFF, 0xFF, 0x70, 0x01, 0xF7}}))}),
         1, 1, 2},
        {"an event cut by the end of the file", cat({mthd(1, 2, 96), {'M', 'T', 'r', 'k'}, be32(20), note, {0x00, 0x90, 0x3C}}),
         0, 1, 1},
        {"no header", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0, 0, 0},
        {"empty", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuietFile file;
        EXPECT_EQ(file.load(c.bytes), c.result);
        EXPECT_EQ(file.ntracks(), c.tracks);
        EXPECT_EQ(file.nevents(), c.events);
        // A failed load must say why.
        if (!c.result) {
            EXPECT_FALSE(file.reports.empty());
        }
        Bytes saved;
        EXPECT_TRUE(file.save(saved));
        QuietFile again;
        EXPECT_TRUE(again.load(saved));
        // The saved header counts the tracks that are there, not those the bad header announced,
        // so the copy loads where the source did not.
        EXPECT_EQ(again.ntracks(), file.ntracks());
    }
}

TEST(MidiFileBadInput, FilesTooLargeMissingOrFull)
{
    // Positions are 32-bit: a file of 2 GB or more is refused before any allocation.
    TempFile large(smf(1, 96, {mtrk({0x00, 0xFF, 0x2F, 0x00})}));
    // Ten bytes past 2^31, more than a signed 32-bit position can reach. The file is only
    // extended, with no data written to it by the test.
    std::filesystem::resize_file(large.name(), (std::uintmax_t{1} << 31) + 10);
    QuietFile file;
    EXPECT_EQ(file.load(large.name()), 0);
    EXPECT_EQ(file.ntracks(), 0u);
    ASSERT_EQ(file.reports.size(), 1u);
    // With a start of 0, rfind matches at the front or not at all, so this checks the prefix and
    // leaves the reason after the colon open.
    EXPECT_EQ(file.reports[0].rfind(std::string("error: cannot open ") + large.name() + ": ", 0), 0u);

    // A save that fails reports it; one over the loaded file replaces it whole.
    QuietFile full;
    ASSERT_TRUE(full.load(writerfile()));
    // On Linux this device opens normally and fails each write as a full disk does, which reaches
    // the write error rather than the open error.
    EXPECT_EQ(full.save("/dev/full"), 0);
    EXPECT_EQ(full.reports, std::vector<std::string>({"error: write error (maybe disk full)"}));
    TempFile same(writerfile());
    QuietFile over;
    ASSERT_TRUE(over.load(same.name()));
    // The extra note makes the new file differ from the one loaded, so the event count below tells
    // a replaced file from an untouched one.
    over.track(1).insert(MidiEvent::noteon(0, 3, 50, 50));
    ASSERT_TRUE(over.save(same.name()));
    QuietFile back;
    ASSERT_TRUE(back.load(same.name()));
    EXPECT_EQ(back.nevents(), over.nevents());

    QuietFile missing;
    EXPECT_EQ(missing.load("/nonexistent/dir/x.mid"), 0);
    EXPECT_EQ(missing.save("/nonexistent/dir/x.mid"), 0);
    // One report from the load and one from the save.
    EXPECT_EQ(missing.reports.size(), 2u);
}

TEST(MidiFileBadInput, EveryTruncationAndByteChange)
{
    // Small, but it mixes a measured message, a text, a note off of velocity 0, a second track and
    // an F7 escape, so cuts and changes hit many kinds of field.
    const Bytes bytes = cat({smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7, 0x00, 0xFF, 0x01,
                                               0x02, 'a', 'b', 0x10, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
                                         mtrk({0x00, 0xC1, 0x05, 0x00, 0xF7, 0x01, 0x05, 0x00, 0xFF, 0x2F, 0x00})})});
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        QuietFile file;
        // The result is ignored, since most cuts make the load fail. What counts is that the save,
        // merged and notes work on whatever was kept, from zero bytes up to the whole file.
        file.load(Bytes(bytes.begin(), bytes.begin() + n));
        Bytes saved;
        EXPECT_TRUE(file.save(saved));
        file.merged();
        file.notes();
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Flips the lowest bit, then the bit that separates status from data and continues a
        // length, then all eight.
        for (unsigned char change : {0x01, 0x80, 0xFF}) {
            Bytes changed = bytes;
            changed[i] ^= change;
            QuietFile file;
            file.load(changed);
            Bytes saved;
            EXPECT_TRUE(file.save(saved));
            QuietFile again;
            again.load(saved);
            // Saving adds at most an end of track to each track.
            EXPECT_GE(again.nevents(), file.nevents()) << "byte " << i;
            EXPECT_LE(again.nevents(), file.nevents() + file.ntracks()) << "byte " << i;
        }
    }
}

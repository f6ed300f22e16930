// Property: for generated format-1 files, the converted file read back with
// the library holds the same events in merged order (time, then track).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "smfkit/midireader.h"
#include "tests/flatbytes.h"
#include "tests/flatconvert.h"

namespace {

// Logs every event of a file with its absolute time, meta events and
// controllers generically as the converter's copiers see them.
class EventLog : public MidiReader {
public:
    explicit EventLog(const char* name) : MidiReader(name, nullptr, 0) { options_ = 0x000D; }

    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override
    {
        add("header %d %d %d", format, ntracks, division);
    }
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char*) override
    {
        add("meta %d %d", type, length);
    }
    void metaeventfile(std::int16_t type, std::FILE*, std::int32_t, std::int32_t length) override
    {
        add("meta %d %d", type, static_cast<int>(length));
    }
    void endoftrack() override { add("end"); }
    void programchange(std::int16_t c, std::int16_t p) override { add("program %d %d", c, p); }
    void controlchange(std::int16_t c, std::int16_t n, std::int16_t v) override { add("control %d %d %d", c, n, v); }
    void noteon(std::int16_t c, std::int16_t n, std::int16_t v) override { add("noteon %d %d %d", c, n, v); }
    void noteoff(std::int16_t c, std::int16_t n, std::int16_t v) override { add("noteoff %d %d %d", c, n, v); }
    void pitchbend(std::int16_t c, std::uint16_t v) override { add("pitchbend %d %d", c, v); }
    void keypressure(std::int16_t c, std::int16_t n, std::int16_t v) override { add("keypressure %d %d %d", c, n, v); }
    void channelpressure(std::int16_t c, std::int16_t v) override { add("channelpressure %d %d", c, v); }
    void sysex(std::uint16_t length, const unsigned char*) override { add("sysex %d", length); }
    void sysexfile(std::FILE*, std::int32_t, std::int32_t length) override { add("sysex %d", static_cast<int>(length)); }

    std::vector<std::string> lines;

private:
    template <typename... Args>
    void add(const char* format, Args... args)
    {
        char text[80];
        std::snprintf(text, sizeof text, format, args...);
        lines.push_back("t=" + std::to_string(abstime_) + " " + text);
    }
};

struct Expected {
    std::uint64_t time;
    int track;
    std::string text;
};

// A random format-1 file of 1 to 6 tracks with notes, controllers, the other
// channel messages (some in running status), meta events of several kinds,
// ports and system exclusive messages; `merged` gets the events the
// conversion must keep, in track order.
Bytes generate(std::uint32_t seed, std::vector<Expected>& merged, std::uint64_t& endtime)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](std::uint32_t n) { return static_cast<int>(rng() % n); };
    auto byte = [](int v) { return static_cast<unsigned char>(v); };
    int tracks = 1 + pick(6);
    Bytes file = mthd(1, static_cast<std::uint16_t>(tracks), 96);
    endtime = 0;
    for (int track = 0; track < tracks; ++track) {
        Bytes data;
        std::uint64_t time = 0;
        int running = -1;
        int count = pick(40);
        for (int e = 0; e < count; ++e) {
            std::uint32_t delta = pick(3) == 0 ? 0 : pick(20) == 0 ? rng() % 0x200000 : rng() % 200;
            time += delta;
            data = cat({data, vlq(delta)});
            int channel = pick(4) == 0 ? pick(16) : track % 16;
            int a = pick(128), b = pick(128);
            int kind = pick(15);
            std::string text;
            int status = -1;
            Bytes body;
            char line[80];
            switch (kind) {
            case 0:
            case 1:
                status = 0x90 | channel;
                b = 1 + pick(127);
                std::snprintf(line, sizeof line, "noteon %d %d %d", channel, a, b);
                body = {byte(a), byte(b)};
                break;
            case 2:
                status = 0x80 | channel;
                std::snprintf(line, sizeof line, "noteoff %d %d %d", channel, a, b);
                body = {byte(a), byte(b)};
                break;
            case 3:
                status = 0x90 | channel;
                std::snprintf(line, sizeof line, "noteoff %d %d 0", channel, a);
                body = {byte(a), 0};
                break;
            case 4:
                status = 0xA0 | channel;
                std::snprintf(line, sizeof line, "keypressure %d %d %d", channel, a, b);
                body = {byte(a), byte(b)};
                break;
            case 5:
                status = 0xB0 | channel;
                std::snprintf(line, sizeof line, "control %d %d %d", channel, a, b);
                body = {byte(a), byte(b)};
                break;
            case 6:
                status = 0xC0 | channel;
                std::snprintf(line, sizeof line, "program %d %d", channel, a);
                body = {byte(a)};
                break;
            case 7:
                status = 0xD0 | channel;
                std::snprintf(line, sizeof line, "channelpressure %d %d", channel, a);
                body = {byte(a)};
                break;
            case 8:
                status = 0xE0 | channel;
                std::snprintf(line, sizeof line, "pitchbend %d %d", channel, a + 128 * b);
                body = {byte(a), byte(b)};
                break;
            case 9:
                std::snprintf(line, sizeof line, "meta 81 3");
                body = {0xFF, 0x51, 0x03, byte(a), byte(b), 0x20};
                break;
            case 10:
            case 11: {
                int type = kind == 10 ? 1 + pick(7) : 0x03;   // 3 is a track name
                int length = pick(20) == 0 ? 1500 : pick(12);
                std::snprintf(line, sizeof line, "meta %d %d", type, length);
                // Names of later tracks are dropped; one too long for the
                // reader's buffer is copied from the file unfiltered.
                if (type == 0x03 && track != 0 && length < 1024)
                    line[0] = 0;
                body = cat({{0xFF, byte(type)}, vlq(static_cast<std::uint32_t>(length)), filled(length, 'x')});
                break;
            }
            case 12:
                line[0] = 0;   // a port, dropped
                body = {0xFF, 0x21, 0x01, byte(a & 15)};
                break;
            default: {
                int length = 1 + pick(20);
                std::snprintf(line, sizeof line, "sysex %d", length + 1);
                body = cat({{0xF0}, vlq(static_cast<std::uint32_t>(length + 1)), filled(length, byte(a)), {0xF7}});
                break;
            }
            }
            if (status >= 0) {
                if (status != running || pick(2) == 0)
                    data.push_back(byte(status));
                running = status;
            }
            data = cat({data, body});
            if (line[0])
                merged.push_back({time, track, line});
        }
        std::uint32_t last = pick(2) == 0 ? 0 : rng() % 500;
        endtime = std::max(endtime, time + last);
        file = cat({file, mtrk(cat({data, eot(last)}))});
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Expected& x, const Expected& y) {
        return x.time != y.time ? x.time < y.time : x.track < y.track;
    });
    return file;
}

TEST(SmflatRoundTrip, GeneratedFilesKeepTheirEventsInMergedOrder)
{
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<Expected> merged;
        std::uint64_t endtime = 0;
        Bytes source = generate(seed, merged, endtime);
        Converted result = convertbytes(source, false);
        ASSERT_EQ(result.status, 0);

        std::vector<std::string> expected{"t=0 header 0 1 96"};
        for (const Expected& e : merged)
            expected.push_back("t=" + std::to_string(e.time) + " " + e.text);
        expected.push_back("t=" + std::to_string(endtime) + " end");

        TempDir dir;
        writefile(dir / "out.mid", result.bytes);
        EventLog log((dir / "out.mid").string().c_str());
        EXPECT_EQ(log.readmidi(), 1);
        EXPECT_EQ(log.lines, expected);
    }
}

} // namespace

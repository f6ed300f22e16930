// Property: for generated format-1 files, the converted file read back with
// the library holds the same events in merged order (time, then track).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatconvert.h"
#include "tests/recorder.h"

namespace {

// The events of a file read back with the recording reader, each prefixed
// with its absolute time ("t=96 noteon 0 60 64"); meta events and
// controllers come generically, as the converter's copiers see them. The
// file position of data left in the file is left out.
std::vector<std::string> timedcalls(const char* name)
{
    Recorder reader(name);
    reader.options_ = copieroptions;
    EXPECT_EQ(reader.readmidi(), 1);
    std::vector<std::string> lines;
    std::uint64_t time = 0;
    for (const std::string& call : reader.calls) {
        std::istringstream words(call);
        std::string word;
        words >> word;
        if (word == "deltatime") {
            std::uint64_t ticks = 0;
            words >> ticks;
            time += ticks;
        } else if (word == "metaeventfile") {
            std::string type, pos, length;
            words >> type >> pos >> length;
            lines.push_back("t=" + std::to_string(time) + " metaeventfile " + type + " " + length);
        } else if (word != "trackstart" && word != "trackdone" && word != "endofmidi" && word != "progress") {
            lines.push_back("t=" + std::to_string(time) + " " + call);
        }
    }
    return lines;
}

// "metaevent 51 3 07 a1 20": a name, a hex byte, the length, the data bytes.
std::string withdata(const char* name, int byte, const Bytes& data)
{
    char head[40];
    if (byte >= 0)
        std::snprintf(head, sizeof head, "%s %02x %d", name, byte, static_cast<int>(data.size()));
    else
        std::snprintf(head, sizeof head, "%s %d", name, static_cast<int>(data.size()));
    std::string line = head;
    for (unsigned char b : data) {
        char text[4];
        std::snprintf(text, sizeof text, " %02x", b);
        line += text;
    }
    return line;
}

struct Expected {
    std::uint64_t time;
    int track;
    std::string text;
};

// A random format-1 file of 1 to 6 tracks with notes, controllers, the other
// channel messages (some in running status), meta events of several kinds,
// ports and system exclusive messages; `merged` gets the recorder's lines of
// the events the conversion must keep, in track order.
Bytes generate(std::uint32_t seed, std::vector<Expected>& merged, std::uint64_t& endtime)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](std::uint32_t n) { return static_cast<int>(rng() % n); };
    auto byte = [](int v) { return static_cast<unsigned char>(v); };
    auto numbers = [](const char* name, std::initializer_list<int> values) {
        std::string line = name;
        for (int v : values)
            line += " " + std::to_string(v);
        return line;
    };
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
            int a = pick(128);
            int b = pick(128);
            int status = -1;
            std::string line;
            Bytes body;
            switch (pick(15)) {
            case 0:
            case 1:
                status = 0x90 | channel;
                b = 1 + pick(127);
                line = numbers("noteon", {channel, a, b});
                body = {byte(a), byte(b)};
                break;
            case 2:
                status = 0x80 | channel;
                line = numbers("noteoff", {channel, a, b});
                body = {byte(a), byte(b)};
                break;
            case 3:
                status = 0x90 | channel;   // velocity 0
                line = numbers("noteoff", {channel, a, 0});
                body = {byte(a), 0};
                break;
            case 4:
                status = 0xA0 | channel;
                line = numbers("keypressure", {channel, a, b});
                body = {byte(a), byte(b)};
                break;
            case 5:
                status = 0xB0 | channel;
                line = numbers("controlchange", {channel, a, b});
                body = {byte(a), byte(b)};
                break;
            case 6:
                status = 0xC0 | channel;
                line = numbers("programchange", {channel, a});
                body = {byte(a)};
                break;
            case 7:
                status = 0xD0 | channel;
                line = numbers("channelpressure", {channel, a});
                body = {byte(a)};
                break;
            case 8:
                status = 0xE0 | channel;
                line = numbers("pitchbend", {channel, a + 128 * b});
                body = {byte(a), byte(b)};
                break;
            case 9: {
                Bytes tempo{byte(a), byte(b), 0x20};
                line = withdata("metaevent", 0x51, tempo);
                body = cat({{0xFF, 0x51, 0x03}, tempo});
                break;
            }
            case 10:
            case 11: {
                int type = pick(2) == 0 ? 0x03 : 1 + pick(7);   // 3 is a track name
                bool longer = pick(20) == 0;
                Bytes text = fill(longer ? 1500 : static_cast<std::size_t>(pick(12)), byte('a' + a % 26));
                // Names of later tracks are dropped; one too long for the
                // reader's buffer is copied from the file unfiltered.
                if (longer)
                    line = "metaeventfile 0" + std::to_string(type) + " 1500";
                else if (type != 0x03 || track == 0)
                    line = withdata("metaevent", type, text);
                body = cat({{0xFF, byte(type)}, vlq(static_cast<std::uint32_t>(text.size())), text});
                break;
            }
            case 12:
                body = {0xFF, 0x21, 0x01, byte(a & 15)};   // a port, dropped
                break;
            default: {
                Bytes message = cat({fill(1 + static_cast<std::size_t>(pick(20)), byte(a)), {0xF7}});
                line = withdata("sysex", -1, message);
                body = cat({{0xF0}, vlq(static_cast<std::uint32_t>(message.size())), message});
                break;
            }
            }
            if (status >= 0) {
                if (status != running || pick(2) == 0)
                    data.push_back(byte(status));
                running = status;
            }
            data = cat({data, body});
            if (!line.empty())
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
        expected.push_back("t=" + std::to_string(endtime) + " endoftrack");

        TempDir dir;
        writefile(dir / "out.mid", result.bytes);
        EXPECT_EQ(timedcalls((dir / "out.mid").string().c_str()), expected);
    }
}

} // namespace

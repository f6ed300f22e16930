// The channel record's walk over the values that differ, against the plain
// loop over every number 0 to 127 that the refresh of -exact is defined by.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "smflat/channelstate.h"

namespace {

// "c NUMBER VALUE" and "k NOTE VALUE" lines, in the order of the calls.
std::vector<std::string> plainloop(const ChannelState& own, const ChannelState& other)
{
    std::vector<std::string> calls;
    for (std::int16_t i = 0; i < 128; ++i) {
        if (own.controller(i) != -1 && own.controller(i) != other.controller(i))
            calls.push_back("c " + std::to_string(i) + " " + std::to_string(own.controller(i)));
        if (own.keypressure(i) != -1 && own.keypressure(i) != other.keypressure(i))
            calls.push_back("k " + std::to_string(i) + " " + std::to_string(own.keypressure(i)));
    }
    return calls;
}

std::vector<std::string> walk(const ChannelState& own, const ChannelState& other)
{
    std::vector<std::string> calls;
    own.fordifferences(
        other,
        [&](std::int16_t number, std::int16_t value) {
            calls.push_back("c " + std::to_string(number) + " " + std::to_string(value));
        },
        [&](std::int16_t note, std::int16_t value) {
            calls.push_back("k " + std::to_string(note) + " " + std::to_string(value));
        });
    return calls;
}

TEST(ChannelState, WalkCallsWhatThePlainLoopCalls)
{
    struct Case {
        const char* what;
        int writes;
        int numbers; // numbers drawn from 0 to numbers - 1
        int keypercent;
        int otherpercent; // share of the writes that go to the other record
    };
    const Case cases[] = {
        {"nothing set", 0, 128, 50, 0},
        {"one controller", 1, 128, 0, 0},
        {"a few controllers", 5, 128, 0, 0},
        {"key pressures only", 20, 128, 100, 30},
        {"both, all numbers", 2000, 128, 50, 50},
        {"both, the low word", 40, 64, 50, 50},
        {"few values, often equal", 300, 8, 50, 50},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 50; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            ChannelState own;
            ChannelState other;
            for (int i = 0; i < c.writes; ++i) {
                auto number = static_cast<std::int16_t>(random() % static_cast<std::uint32_t>(c.numbers));
                // Every data byte, and often the same few.
                auto value = static_cast<std::int16_t>(random() % 2 ? random() % 256 : random() % 3);
                ChannelState& state = static_cast<int>(random() % 100) < c.otherpercent ? other : own;
                if (static_cast<int>(random() % 100) < c.keypercent)
                    state.setkeypressure(number, value);
                else
                    state.setcontroller(number, value);
                ASSERT_EQ(plainloop(own, other), walk(own, other)) << "after write " << i;
            }
        }
    }
}

TEST(ChannelState, ValuesAndEdges)
{
    ChannelState own;
    ChannelState other;
    own.setcontroller(127, 1);
    own.setkeypressure(64, 2);
    own.setcontroller(63, 0);
    own.setkeypressure(0, 3);
    own.setcontroller(0, 255);
    EXPECT_EQ((std::vector<std::string>{"c 0 255", "k 0 3", "c 63 0", "k 64 2", "c 127 1"}), walk(own, other));
    // Every data byte is a value of its own, unset apart.
    EXPECT_EQ(255, own.controller(0));
    EXPECT_EQ(-1, own.keypressure(127));
    other.setcontroller(0, 255);
    other.setkeypressure(64, 2);
    EXPECT_EQ((std::vector<std::string>{"k 0 3", "c 63 0", "c 127 1"}), walk(own, other));
    own.clear();
    EXPECT_TRUE(walk(own, other).empty());
    EXPECT_EQ(-1, own.controller(127));
}

} // namespace

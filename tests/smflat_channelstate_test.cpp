// The channel record's walk over the values set, against the plain loop
// over every number 0 to 127 that the refresh of -exact is defined by.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "smflat/channelstate.h"

namespace {

std::vector<std::int16_t> plainloop(const ChannelState& state)
{
    std::vector<std::int16_t> numbers;
    for (std::int16_t i = 0; i < 128; ++i) {
        if (state.controller_[i] != -1 || state.keypressure_[i] != -1)
            numbers.push_back(i);
    }
    return numbers;
}

std::vector<std::int16_t> walk(const ChannelState& state)
{
    std::vector<std::int16_t> numbers;
    state.forsetnumbers([&](std::int16_t i) { numbers.push_back(i); });
    return numbers;
}

TEST(ChannelState, WalkVisitsWhatThePlainLoopActsOn)
{
    struct Case {
        const char* what;
        int writes;
        int numbers;  // numbers drawn from 0 to numbers - 1
        int keypercent;
    };
    const Case cases[] = {
        {"nothing set", 0, 128, 50},
        {"one controller", 1, 128, 0},
        {"a few controllers", 5, 128, 0},
        {"key pressures only", 20, 128, 100},
        {"both, all numbers", 2000, 128, 50},
        {"both, the low word", 40, 64, 50},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 50; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            ChannelState state;
            for (int i = 0; i < c.writes; ++i) {
                auto number = static_cast<std::int16_t>(random() % static_cast<std::uint32_t>(c.numbers));
                auto value = static_cast<std::int16_t>(random() % 256);
                if (static_cast<int>(random() % 100) < c.keypercent)
                    state.setkeypressure(number, value);
                else
                    state.setcontroller(number, value);
                ASSERT_EQ(plainloop(state), walk(state)) << "after write " << i;
            }
            EXPECT_EQ(plainloop(state), walk(state));
        }
    }
}

TEST(ChannelState, WalkEdges)
{
    ChannelState state;
    state.setcontroller(127, 1);
    state.setkeypressure(64, 2);
    state.setcontroller(63, 0);
    state.setkeypressure(0, 3);
    EXPECT_EQ((std::vector<std::int16_t>{0, 63, 64, 127}), walk(state));
    state.clear();
    EXPECT_TRUE(walk(state).empty());
    EXPECT_EQ(-1, state.controller_[127]);
}

} // namespace

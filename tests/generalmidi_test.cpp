#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "smfkit/generalmidi.h"

namespace {

struct Case {
    int number;
    const char* expected;
};

} // namespace

TEST(GeneralMidi, Instruments)
{
    const Case cases[] = {
        {0,   "Acoustic Grand Piano"},
        {1,   "Bright Acoustic Piano"},
        {7,   "Clavi"},                     // the end of the first family of eight
        {24,  "Acoustic Guitar (nylon)"},
        {33,  "Electric Bass (finger)"},
        {40,  "Violin"},
        {56,  "Trumpet"},
        {80,  "Lead 1 (square)"},
        {104, "Sitar"},
        {120, "Guitar Fret Noise"},
        {126, "Applause"},
        {127, "Gunshot"},
        {-1,  "program -1"},
        {128, "program 128"},
        {INT_MAX, "program 2147483647"},
        {INT_MIN, "program -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(GeneralMidi::instrument(c.number), c.expected);
    }
    std::set<std::string> names;
    for (int program = 0; program < 128; ++program)
        names.insert(GeneralMidi::instrument(program));
    EXPECT_EQ(names.size(), 128u);
    EXPECT_EQ(names.count(""), 0u);
}

TEST(GeneralMidi, Percussion)
{
    const Case cases[] = {
        {35,  "Acoustic Bass Drum"},
        {36,  "Bass Drum 1"},
        {42,  "Closed Hi Hat"},
        {44,  "Pedal Hi-Hat"},
        {49,  "Crash Cymbal 1"},
        {60,  "Hi Bongo"},
        {70,  "Maracas"},
        {80,  "Mute Triangle"},
        {81,  "Open Triangle"},
        {34,  "drum 34"},
        {82,  "drum 82"},
        {0,   "drum 0"},
        {127, "drum 127"},
        {-1,  "drum -1"},
        {128, "drum 128"},
        {INT_MIN, "drum -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(GeneralMidi::percussion(c.number), c.expected);
    }
    std::set<std::string> names;
    for (int key = 35; key <= 81; ++key)
        names.insert(GeneralMidi::percussion(key));
    EXPECT_EQ(names.size(), 47u);
    EXPECT_EQ(names.count(""), 0u);
}

TEST(GeneralMidi, Channels)
{
    const Case cases[] = {
        {0,  "channel 1"},
        {8,  "channel 9"},
        {9,  "Drums"},                      // the tenth channel
        {10, "channel 11"},
        {15, "channel 16"},
        {16, "invalid channel 16"},
        {-1, "invalid channel -1"},
        {25, "invalid channel 25"},         // not channel 9 in another guise
        {INT_MIN, "invalid channel -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(GeneralMidi::channel(c.number), c.expected);
    }
    EXPECT_EQ(GeneralMidi::channel(GeneralMidi::drumchannel), "Drums");
}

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

template <std::size_t N>
void check(const Case (&cases)[N], std::string (*lookup)(int))
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(lookup(c.number), c.expected);
    }
}

// The names of `first` to `last` are all different and none is empty.
void expectdistinct(std::string (*lookup)(int), int first, int last)
{
    std::set<std::string> names;
    for (int number = first; number <= last; ++number)
        names.insert(lookup(number));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(last - first + 1));
    EXPECT_EQ(names.count(""), 0u);
}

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
        // Spelled as in the General MIDI level 1 sound set, not as its successors name them.
        {31,  "Guitar harmonics"},
        {50,  "SynthStrings 1"},
        {54,  "Synth Voice"},
        {63,  "SynthBrass 2"},
        {109, "Bag pipe"},
        {-1,  "program -1"},
        {128, "program 128"},
        {INT_MAX, "program 2147483647"},
        {INT_MIN, "program -2147483648"},
    };
    check(cases, GeneralMidi::instrument);
    expectdistinct(GeneralMidi::instrument, 0, 127);
}

TEST(GeneralMidi, Percussion)
{
    const Case cases[] = {
        {35,  "Acoustic Bass Drum"},
        {36,  "Bass Drum 1"},
        {42,  "Closed Hi Hat"},
        {44,  "Pedal Hi-Hat"},
        // The key map's own inconsistent spellings, kept as it gives them.
        {46,  "Open Hi-Hat"},
        {47,  "Low-Mid Tom"},
        {48,  "Hi Mid Tom"},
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
    check(cases, GeneralMidi::percussion);
    expectdistinct(GeneralMidi::percussion, 35, 81);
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
    check(cases, GeneralMidi::channel);
    EXPECT_EQ(GeneralMidi::channel(GeneralMidi::drumchannel), "Drums");
}

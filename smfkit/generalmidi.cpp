/*
 * Turns program, key and channel numbers into printable names. Instruments and percussion sounds
 * come from two constant tables, each guarded by a range check before it is indexed; channel names
 * are built from the number. Whatever falls outside a range goes to one shared formatter, so each
 * lookup returns a non-empty string. Nothing is modified between calls, and they may come in any
 * order.
 */
#include "smfkit/generalmidi.h"

#include <cstdio>

namespace {

// clang-format off
const char* const instruments[128] = {
    // 0-7: Piano
    "Acoustic Grand Piano",    "Bright Acoustic Piano",   "Electric Grand Piano",    "Honky-tonk Piano",
    "Electric Piano 1",        "Electric Piano 2",        "Harpsichord",             "Clavi",
    // 8-15: Chromatic percussion
    "Celesta",                 "Glockenspiel",            "Music Box",               "Vibraphone",
    "Marimba",                 "Xylophone",               "Tubular Bells",           "Dulcimer",
    // 16-23: Organ
    "Drawbar Organ",           "Percussive Organ",        "Rock Organ",              "Church Organ",
    "Reed Organ",              "Accordion",               "Harmonica",               "Tango Accordion",
    // 24-31: Guitar
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)",  "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar",       "Distortion Guitar",       "Guitar harmonics",
    // 32-39: Bass
    "Acoustic Bass",           "Electric Bass (finger)",  "Electric Bass (pick)",    "Fretless Bass",
    "Slap Bass 1",             "Slap Bass 2",             "Synth Bass 1",            "Synth Bass 2",
    // 40-47: Strings
    "Violin",                  "Viola",                   "Cello",                   "Contrabass",
    "Tremolo Strings",         "Pizzicato Strings",       "Orchestral Harp",         "Timpani",
    // 48-55: Ensemble
    "String Ensemble 1",       "String Ensemble 2",       "SynthStrings 1",          "SynthStrings 2",
    "Choir Aahs",              "Voice Oohs",              "Synth Voice",             "Orchestra Hit",
    // 56-63: Brass
    "Trumpet",                 "Trombone",                "Tuba",                    "Muted Trumpet",
    "French Horn",             "Brass Section",           "SynthBrass 1",            "SynthBrass 2",
    // 64-71: Reed
    "Soprano Sax",             "Alto Sax",                "Tenor Sax",               "Baritone Sax",
    "Oboe",                    "English Horn",            "Bassoon",                 "Clarinet",
    // 72-79: Pipe
    "Piccolo",                 "Flute",                   "Recorder",                "Pan Flute",
    "Blown Bottle",            "Shakuhachi",              "Whistle",                 "Ocarina",
    // 80-87: Synth lead
    "Lead 1 (square)",         "Lead 2 (sawtooth)",       "Lead 3 (calliope)",       "Lead 4 (chiff)",
    "Lead 5 (charang)",        "Lead 6 (voice)",          "Lead 7 (fifths)",         "Lead 8 (bass + lead)",
    // 88-95: Synth pad
    "Pad 1 (new age)",         "Pad 2 (warm)",            "Pad 3 (polysynth)",       "Pad 4 (choir)",
    "Pad 5 (bowed)",           "Pad 6 (metallic)",        "Pad 7 (halo)",            "Pad 8 (sweep)",
    // 96-103: Synth effects
    "FX 1 (rain)",             "FX 2 (soundtrack)",       "FX 3 (crystal)",          "FX 4 (atmosphere)",
    "FX 5 (brightness)",       "FX 6 (goblins)",          "FX 7 (echoes)",           "FX 8 (sci-fi)",
    // 104-111: Ethnic
    "Sitar",                   "Banjo",                   "Shamisen",                "Koto",
    "Kalimba",                 "Bag pipe",                "Fiddle",                  "Shanai",
    // 112-119: Percussive
    "Tinkle Bell",             "Agogo",                   "Steel Drums",             "Woodblock",
    "Taiko Drum",              "Melodic Tom",             "Synth Drum",              "Reverse Cymbal",
    // 120-127: Sound effects
    "Guitar Fret Noise",       "Breath Noise",            "Seashore",                "Bird Tweet",
    "Telephone Ring",          "Helicopter",              "Applause",                "Gunshot"
};

// These two bounds size the table, guard the lookup and give the index offset, so they must change
// together with the entries.
const int firstdrum = 35;
const int lastdrum = 81;

// 81 - 35 + 1 gives 47 entries. An extra name would not compile, but a missing one would leave a
// null pointer at the end, which must not be turned into a std::string.
const char* const drums[lastdrum - firstdrum + 1] = {
    "Acoustic Bass Drum",  "Bass Drum 1",         "Side Stick",          "Acoustic Snare",     // 35-38
    "Hand Clap",           "Electric Snare",      "Low Floor Tom",       "Closed Hi Hat",      // 39-42
    "High Floor Tom",      "Pedal Hi-Hat",        "Low Tom",             "Open Hi-Hat",        // 43-46
    "Low-Mid Tom",         "Hi Mid Tom",          "Crash Cymbal 1",      "High Tom",           // 47-50
    "Ride Cymbal 1",       "Chinese Cymbal",      "Ride Bell",           "Tambourine",         // 51-54
    "Splash Cymbal",       "Cowbell",             "Crash Cymbal 2",      "Vibraslap",          // 55-58
    "Ride Cymbal 2",       "Hi Bongo",            "Low Bongo",           "Mute Hi Conga",      // 59-62
    "Open Hi Conga",       "Low Conga",           "High Timbale",        "Low Timbale",        // 63-66
    "High Agogo",          "Low Agogo",           "Cabasa",              "Maracas",            // 67-70
    "Short Whistle",       "Long Whistle",        "Short Guiro",         "Long Guiro",         // 71-74
    "Claves",              "Hi Wood Block",       "Low Wood Block",      "Mute Cuica",         // 75-78
    "Open Cuica",          "Mute Triangle",       "Open Triangle"                              // 79-81
};
// clang-format on

std::string numbered(const char* format, int number)
{
    // The longest text fits: "invalid channel " takes 16 characters, a 32-bit int at most 11 with
    // its sign, and the terminator one, 28 in all.
    char text[32];
    // The format must hold exactly one %d, as the literals passed by the lookups below do.
    std::snprintf(text, sizeof text, format, number);
    return text;
}

} // namespace

// The program number is the table index itself, counted from 0: program 0 is the first entry and
// program 40 is "Violin".
std::string GeneralMidi::instrument(int program)
{
    // Must come before the indexing, since a negative number or one above 127 would read outside
    // the table; 128 gives "program 128".
    if (program < 0 || program > 127)
        return numbered("program %d", program);
    return instruments[program];
}

std::string GeneralMidi::percussion(int key)
{
    if (key < firstdrum || key > lastdrum)
        return numbered("drum %d", key);
    // The table starts at key 35, so key 38 reads entry 3, "Acoustic Snare", and key 60 reads
    // entry 25, "Hi Bongo".
    return drums[key - firstdrum];
}

std::string GeneralMidi::channel(int channel)
{
    // Tested first because 9 also lies within 0 to 15 and would otherwise come out as "channel
    // 10".
    if (channel == drumchannel)
        return "Drums";
    // The rejected number is shown as it was passed, without the shift by one: 16 gives "invalid
    // channel 16", while "channel 16" is the name of channel 15.
    if (channel < 0 || channel > 15)
        return numbered("invalid channel %d", channel);
    // Numbering does not close up around the drums: channel 8 is "channel 9" and channel 10 is
    // "channel 11".
    return numbered("channel %d", channel + 1);
}

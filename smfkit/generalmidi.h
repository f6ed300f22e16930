#ifndef SMFKIT_GENERALMIDI_H
#define SMFKIT_GENERALMIDI_H

#include <string>

// The names of General MIDI level 1: instruments by program number,
// percussion sounds by key, and channels. Plain lookups on static tables; no
// reader, no state. A lookup never fails: a number outside a table gets a
// name made from the number itself, so any value read from a file can be
// printed as it is.
class GeneralMidi {
public:
    GeneralMidi() = delete;

    // The channel General MIDI plays as percussion (the tenth, counted from 1).
    static const int drumchannel = 9;

    // Program 0 to 127: "Acoustic Grand Piano" to "Gunshot"; any other number n: "program n".
    static std::string instrument(int program);
    // Key 35 to 81 on the percussion channel: "Acoustic Bass Drum" to "Open Triangle";
    // any other number n: "drum n".
    static std::string percussion(int key);
    // Channel 9: "Drums"; the other channels 0 to 15: "channel 1" to "channel 16", numbered
    // from 1 as instruments show them; any other number n: "invalid channel n".
    static std::string channel(int channel);
};

#endif

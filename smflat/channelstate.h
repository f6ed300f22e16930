#ifndef SMFLAT_CHANNELSTATE_H
#define SMFLAT_CHANNELSTATE_H

#include <cstdint>

// The last value of every parameter of one MIDI channel: -1 while unset.
// Used for what was written on an output channel (the global channelstate)
// and for what one track set on a channel (TrackCopier::ownstate).
class ChannelState {
public:
    // Every value -1.
    ChannelState();
    // Sets every value back to -1.
    void clear();

    std::int16_t controller_[128];
    std::int16_t program_;
    std::int16_t keypressure_[128];
    std::int16_t channelpressure_;
    // As the handler receives it: first data byte plus 128 times the second.
    std::int16_t pitchbend_;
};

#endif

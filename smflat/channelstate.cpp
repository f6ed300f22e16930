/*
 * Empties a channel's record, at construction and whenever clear() is called.
 */
#include "smflat/channelstate.h"

ChannelState::ChannelState()
{
    clear();
}

void ChannelState::clear()
{
    program_ = -1;
    channelpressure_ = -1;
    pitchbend_ = -1;
    changes_ = 0;
    for (std::int16_t i = 0; i < 128; ++i) {
        controllers_[i] = 0;
        keypressures_[i] = 0;
    }
    // These bits, not the zeroed bytes, make controller() and keypressure() return -1.
    controllerset_[0] = controllerset_[1] = 0;
    keypressureset_[0] = keypressureset_[1] = 0;
}

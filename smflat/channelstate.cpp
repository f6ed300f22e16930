#include "smflat/channelstate.h"

ChannelState::ChannelState()
{
    clear();
}

void ChannelState::clear()
{
    for (std::int16_t& value : controller_)
        value = -1;
    program_ = -1;
    for (std::int16_t& value : keypressure_)
        value = -1;
    channelpressure_ = -1;
    pitchbend_ = -1;
    setnumbers_[0] = 0;
    setnumbers_[1] = 0;
    changes_ = 0;
}

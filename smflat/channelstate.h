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
    // Stores the value of controller `number`, 0 to 127.
    void setcontroller(std::int16_t number, std::int16_t value);
    // Stores the key pressure of note `note`, 0 to 127.
    void setkeypressure(std::int16_t note, std::int16_t value);
    // Calls visit(number) once for every number 0 to 127, ascending, whose
    // controller or key pressure has been set: the refresh before each note
    // then looks at the few values a track uses, not at all 256.
    template <class Visit>
    void forsetnumbers(Visit visit) const;

    std::int16_t controller_[128];
    std::int16_t program_;
    std::int16_t keypressure_[128];
    std::int16_t channelpressure_;
    // As the handler receives it: first data byte plus 128 times the second.
    std::int16_t pitchbend_;
    // Bit n % 64 of word n / 64: controller n or key pressure n has been set.
    std::uint64_t setnumbers_[2];
    // How many values have been stored since clear(), counted by the track
    // copiers on the records of what was written: a track that finds the
    // count where it left it has nothing to restore.
    std::uint64_t changes_;
};

// Inline: the copier records every controller and key pressure it writes.
inline void ChannelState::setcontroller(std::int16_t number, std::int16_t value)
{
    controller_[number] = value;
    setnumbers_[number >> 6] |= std::uint64_t{1} << (number & 63);
}

inline void ChannelState::setkeypressure(std::int16_t note, std::int16_t value)
{
    keypressure_[note] = value;
    setnumbers_[note >> 6] |= std::uint64_t{1} << (note & 63);
}

template <class Visit>
void ChannelState::forsetnumbers(Visit visit) const
{
    for (std::int16_t word = 0; word < 2; ++word) {
        for (std::uint64_t bits = setnumbers_[word]; bits != 0; bits &= bits - 1) {
            std::int16_t bit = 0;
#if defined(__GNUC__)
            bit = static_cast<std::int16_t>(__builtin_ctzll(bits));
#else
            while (!(bits >> bit & 1))
                ++bit;
#endif
            visit(static_cast<std::int16_t>(word * 64 + bit));
        }
    }
}

#endif

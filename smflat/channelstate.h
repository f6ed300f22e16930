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
    // Stores the value of controller `number`, 0 to 127: a data byte, 0 to 255.
    void setcontroller(std::int16_t number, std::int16_t value);
    // Stores the key pressure of note `note`, 0 to 127: a data byte, 0 to 255.
    void setkeypressure(std::int16_t note, std::int16_t value);
    // The value stored for controller `number`, or key pressure of `note`; -1 while unset.
    std::int16_t controller(std::int16_t number) const;
    std::int16_t keypressure(std::int16_t note) const;
    // Calls controller(number, value) for every controller this record
    // holds that `other` does not hold at that value, and keypressure(note,
    // value) likewise, ascending by number, the controller first at each:
    // what the refresh before each note writes. It looks at the few values
    // a track sets, not at all 256; the calls may store into `other`.
    template <class Controller, class Pressure>
    void fordifferences(const ChannelState& other, Controller controller, Pressure keypressure) const;

    std::int16_t program_;
    std::int16_t channelpressure_;
    // As the handler receives it: first data byte plus 128 times the second.
    std::int16_t pitchbend_;
    // How many values have been stored since clear(), counted by the track
    // copiers on the records of what was written: a track that finds the
    // count where it left it has nothing to restore.
    std::uint64_t changes_;

private:
    static bool isset(const std::uint64_t* bits, std::int16_t number) { return bits[number >> 6] >> (number & 63) & 1; }

    // A byte a value: a track keeps 16 records with -exact, and at 255
    // tracks every byte of them is memory the read-aheads lack. Bit n % 64
    // of word n / 64 of the sets: the value of number n has been stored.
    std::uint8_t controllers_[128];
    std::uint8_t keypressures_[128];
    std::uint64_t controllerset_[2];
    std::uint64_t keypressureset_[2];
};

// Inline: the copier records every controller and key pressure it writes.
inline void ChannelState::setcontroller(std::int16_t number, std::int16_t value)
{
    controllers_[number] = static_cast<std::uint8_t>(value);
    controllerset_[number >> 6] |= std::uint64_t{1} << (number & 63);
}

inline void ChannelState::setkeypressure(std::int16_t note, std::int16_t value)
{
    keypressures_[note] = static_cast<std::uint8_t>(value);
    keypressureset_[note >> 6] |= std::uint64_t{1} << (note & 63);
}

inline std::int16_t ChannelState::controller(std::int16_t number) const
{
    return isset(controllerset_, number) ? controllers_[number] : -1;
}

inline std::int16_t ChannelState::keypressure(std::int16_t note) const
{
    return isset(keypressureset_, note) ? keypressures_[note] : -1;
}

template <class Controller, class Pressure>
void ChannelState::fordifferences(const ChannelState& other, Controller controller, Pressure keypressure) const
{
    for (std::int16_t word = 0; word < 2; ++word) {
        const std::uint64_t controllers = controllerset_[word];
        const std::uint64_t pressures = keypressureset_[word];
        for (std::uint64_t bits = controllers | pressures; bits != 0; bits &= bits - 1) {
            std::int16_t bit = 0;
#if defined(__GNUC__)
            bit = static_cast<std::int16_t>(__builtin_ctzll(bits));
#else
            while (!(bits >> bit & 1))
                ++bit;
#endif
            const std::uint64_t mask = std::uint64_t{1} << bit;
            const auto number = static_cast<std::int16_t>(word * 64 + bit);
            if (controllers & mask) {
                const std::uint8_t value = controllers_[number];
                if (!(other.controllerset_[word] & mask) || other.controllers_[number] != value)
                    controller(number, static_cast<std::int16_t>(value));
            }
            if (pressures & mask) {
                const std::uint8_t value = keypressures_[number];
                if (!(other.keypressureset_[word] & mask) || other.keypressures_[number] != value)
                    keypressure(number, static_cast<std::int16_t>(value));
            }
        }
    }
}

#endif

/*
 * Drives the MIDI reader with handlers that consume whatever they are given. Data handed over in
 * memory goes through touch(), data described by a file position and length goes through
 * touchfile(), and both add the bytes to one running sum. The two option words select what the
 * reader delivers, and the constructor stores the chosen word before any reading starts.
 */
#ifndef SMFKIT_FUZZ_TOUCHER_H
#define SMFKIT_FUZZ_TOUCHER_H

#include <cstdint>
#include <cstdio>

#include "smfkit/midireader.h"

// The option words of the converter's scanner and copiers.
const std::uint16_t scanneroptions =
    MidiReader::optcontrolchange | MidiReader::optskipevents | MidiReader::optgenericmeta | MidiReader::optnoresets;
// The scanner's word without optskipevents, so events are not skipped.
const std::uint16_t copieroptions = MidiReader::optcontrolchange | MidiReader::optgenericmeta | MidiReader::optnoresets;

// A reader whose handlers read every byte they are handed, so that the
// address sanitizer sees any pointer that does not cover its length.
class Toucher : public MidiReader {
public:
    Toucher(std::FILE* file, unsigned char mode, std::uint16_t options) : MidiReader(nullptr, file, mode)
    {
        options_ = options;
    }

    void error(const char*) override {}
    void warning(const char*) override {}
    void rawevent(std::int16_t, std::uint16_t length, const unsigned char* data) override { touch(length, data); }
    void raweventfile(std::int16_t, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        touchfile(file, pos, length);
    }
    void metaevent(std::int16_t, std::uint16_t length, const unsigned char* data) override { touch(length, data); }
    void metaeventfile(std::int16_t, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        touchfile(file, pos, length);
    }
    void textevent(std::int16_t, std::uint16_t length, const char* kind, const unsigned char* data) override
    {
        touch(length, data);
        if (kind)
            while (*kind)
                sum_ += static_cast<unsigned char>(*kind++);
    }
    void sysex(std::uint16_t length, const unsigned char* data) override { touch(length, data); }
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override { touchfile(file, pos, length); }

    // Volatile makes each addition a real access, so the optimizer cannot discard the loops that
    // feed it; being unsigned, it wraps harmlessly.
    volatile unsigned sum_ = 0;

private:
    void touch(std::uint16_t length, const unsigned char* data)
    {
        if (!data)
            return;
        for (std::uint16_t i = 0; i < length; ++i)
            sum_ += data[i];
    }
    // The file position is the reader's to restore: it repositions before every read.
    void touchfile(std::FILE* file, std::int32_t pos, std::int32_t length)
    {
        if (!file || pos < 0 || length < 0 || std::fseek(file, pos, SEEK_SET) != 0)
            return;
        unsigned char block[256];
        while (length > 0) {
            // A length of 600 is read as blocks of 256, 256 and 88.
            std::size_t want = length < 256 ? static_cast<std::size_t>(length) : 256;
            std::size_t got = std::fread(block, 1, want, file);
            // The announced length may run past the end of the file; without this exit the loop
            // would never finish.
            if (got == 0)
                break;
            for (std::size_t i = 0; i < got; ++i)
                sum_ += block[i];
            length -= static_cast<std::int32_t>(got);
        }
    }
};

#endif

#ifndef TESTS_WRITERBYTES_H
#define TESTS_WRITERBYTES_H

// Helpers for the writer tests: source files for the encoders that copy
// from a file, and bytes shown as hex text.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "smfkit/midiwriter.h"
#include "tests/smfbytes.h"

namespace writertest {

using ::Bytes;
using ::TempFile;

// "00 90 3C" for the bytes 00 90 3C, so that mismatches are readable.
inline std::string hex(const Bytes& bytes)
{
    std::string text;
    char item[4];
    for (unsigned char b : bytes) {
        std::snprintf(item, sizeof item, "%02X ", b);
        text += item;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

// `count` copies of `item` joined by spaces.
// The bytes of the file writesong(writer, 0) writes.
inline const char* const emptyfile = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 04 00 FF 2F 00";

// A format-0 file with one track of `notes` note messages.
inline void writesong(MidiWriter& writer, int notes)
{
    writer.writeheader(0, 1, 96);
    writer.begintrack();
    for (int i = 0; i < notes; ++i) {
        writer.deltatime(10);
        writer.noteon(0, 60, 100);
    }
}

inline std::string repeat(const std::string& item, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + item;
    return text;
}

// An open file holding `bytes`, as a reader hands it to the writer. Its
// position is set to `mark` first, and the writer must leave it there.
class Source {
public:
    static constexpr long mark = 1;

    explicit Source(const Bytes& bytes)
        : file_(anonymousfile())
    {
        if (!file_)
            return;
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::fseek(file_, mark, SEEK_SET);
    }
    ~Source()
    {
        if (!file_)
            return;
        EXPECT_EQ(std::ftell(file_), mark) << "the source file's position moved";
        std::fclose(file_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
};

} // namespace writertest

#endif

#ifndef TESTS_WRITERBYTES_H
#define TESTS_WRITERBYTES_H

// Helpers for the writer tests: temporary files, source files for the
// encoders that copy from a file, and bytes shown as hex text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace writertest {

using Bytes = std::vector<unsigned char>;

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
inline std::string repeat(const std::string& item, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + item;
    return text;
}

// A new empty file in the temporary directory, removed at the end of the scope.
class TempFile {
public:
    TempFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "smfkitXXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd >= 0)
            ::close(fd);
        path_ = name.data();
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* path() const { return path_.c_str(); }

    Bytes bytes() const
    {
        Bytes bytes;
        if (std::FILE* file = std::fopen(path_.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(file)) != EOF)
                bytes.push_back(static_cast<unsigned char>(c));
            std::fclose(file);
        }
        return bytes;
    }

private:
    std::string path_;
};

// An open file holding `bytes`, as a reader hands it to the writer. Its
// position is set to `mark` first, and the writer must leave it there.
class Source {
public:
    static constexpr long mark = 1;

    explicit Source(const Bytes& bytes)
        : file_(std::tmpfile())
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

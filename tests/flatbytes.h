#ifndef TESTS_FLATBYTES_H
#define TESTS_FLATBYTES_H

// Byte builders and temporary directories for the converter's tests, on top
// of the library's fixture builders.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/smfbytes.h"

// FF 2F 00 after a delta time.
inline Bytes eot(std::uint32_t delta = 0)
{
    return cat({vlq(delta), {0xFF, 0x2F, 0x00}});
}

// The format-0 file with one track holding `data`.
inline Bytes formatzero(const Bytes& data, std::uint16_t division = 96)
{
    return cat({mthd(0, 1, division), mtrk(data)});
}

// "4D 54 ..." for failure messages.
inline std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline void writefile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readfile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        // create_directory fails on a name that exists: the directory is new.
        std::random_device seed;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::filesystem::path name = std::filesystem::temp_directory_path() /
                                         ("smflat-test-" + std::to_string(seed()) + std::to_string(seed()));
            std::error_code failed;
            if (std::filesystem::create_directory(name, failed)) {
                std::filesystem::permissions(name, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, failed);
                path_ = name;
            }
        }
        EXPECT_FALSE(path_.empty()) << "cannot create a temporary directory";
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

#endif

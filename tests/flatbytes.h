#ifndef TESTS_FLATBYTES_H
#define TESTS_FLATBYTES_H

// Byte builders and temporary files for the converter's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Concatenation of byte runs: cat({vlq(5), {0x90, 0x3C, 0x40}}).
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A variable-length quantity, 1 to 4 bytes.
inline Bytes vlq(std::uint32_t value)
{
    Bytes out{static_cast<unsigned char>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<unsigned char>(0x80 | (value & 0x7F)));
    return out;
}

// A header chunk of length 6.
inline Bytes mthd(std::uint16_t format, std::uint16_t ntracks, std::uint16_t division)
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6,
            static_cast<unsigned char>(format >> 8), static_cast<unsigned char>(format),
            static_cast<unsigned char>(ntracks >> 8), static_cast<unsigned char>(ntracks),
            static_cast<unsigned char>(division >> 8), static_cast<unsigned char>(division)};
}

// A track chunk whose length field counts `data`.
inline Bytes mtrk(const Bytes& data)
{
    std::uint32_t n = static_cast<std::uint32_t>(data.size());
    Bytes out{'M', 'T', 'r', 'k', static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
              static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// FF 2F 00 after a delta time.
inline Bytes eot(std::uint32_t delta = 0)
{
    return cat({vlq(delta), {0xFF, 0x2F, 0x00}});
}

// `count` bytes of the value `fill`.
inline Bytes filled(std::size_t count, unsigned char fill)
{
    return Bytes(count, fill);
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
        std::string pattern = (std::filesystem::temp_directory_path() / "smflat-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path_ = name.data();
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

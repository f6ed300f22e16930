#ifndef SMFKIT_TESTS_SMFBYTES_H
#define SMFKIT_TESTS_SMFBYTES_H

// Builders for the bytes of Standard MIDI Files in tests, and temporary files
// holding them.
//
//   Bytes file = smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40,    // note on, channel 0
//                                  0x00, 0xFF, 0x2F, 0x00})}); // end of track
//   TempFile tmp(file);
//   Recorder reader(tmp.name());

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A variable-length quantity: 7 bits per byte, most significant first.
inline Bytes vlq(std::uint32_t n)
{
    Bytes out{static_cast<unsigned char>(n & 0x7F)};
    while (n >>= 7)
        out.insert(out.begin(), static_cast<unsigned char>(0x80 | (n & 0x7F)));
    return out;
}

// Big-endian numbers.
inline Bytes be16(std::uint32_t n)
{
    return {static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

inline Bytes be32(std::uint32_t n)
{
    return {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

// The parts one after another.
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// `count` copies of `byte`.
inline Bytes fill(std::size_t count, unsigned char byte)
{
    return Bytes(count, byte);
}

// A chunk with a four-letter type, its length computed from the data.
inline Bytes chunk(const char* type, const Bytes& data)
{
    Bytes out(type, type + 4);
    Bytes length = be32(static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The header chunk, length 6.
inline Bytes mthd(std::uint16_t format, std::uint16_t ntracks, std::uint16_t division)
{
    return chunk("MThd", cat({be16(format), be16(ntracks), be16(division)}));
}

// A track chunk around the event bytes.
inline Bytes mtrk(const Bytes& events)
{
    return chunk("MTrk", events);
}

// A set-tempo meta event after a delta time: microseconds per quarter note.
inline Bytes tempoevent(std::uint32_t delta, std::uint32_t msperbeat)
{
    return cat({vlq(delta), {0xFF, 0x51, 0x03, static_cast<unsigned char>(msperbeat >> 16),
                             static_cast<unsigned char>(msperbeat >> 8), static_cast<unsigned char>(msperbeat)}});
}

// The header's division word for a time code: frames per second (24, 25,
// 29 for 30 drop-frame, 30) and ticks per frame.
inline std::uint16_t smptedivision(int fps, int ticksperframe)
{
    return static_cast<std::uint16_t>(-fps * 256 + ticksperframe);
}

// A whole file: the header announcing as many tracks as given, then the tracks.
inline Bytes smf(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> tracks)
{
    Bytes out = mthd(format, static_cast<std::uint16_t>(tracks.size()), division);
    for (const Bytes& track : tracks)
        out.insert(out.end(), track.begin(), track.end());
    return out;
}

// A named file in the temporary directory holding the bytes; removed on destruction.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes = {})
    {
        // The process id keeps the names of test processes running at once
        // apart where mkstemp draws the same names in every process.
        path_ = (std::filesystem::temp_directory_path() / ("smfkit-test-" + std::to_string(getpid()) + "-XXXXXX"))
                    .string();
        int fd = mkstemp(&path_[0]);
        if (fd < 0)
            std::abort();
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* name() const { return path_.c_str(); }

    // The file's current contents.
    Bytes contents() const
    {
        Bytes out;
        if (std::FILE* f = std::fopen(path_.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                out.push_back(static_cast<unsigned char>(c));
            std::fclose(f);
        }
        return out;
    }

private:
    std::string path_;
};

// std::tmpfile(), asked again when it fails: on Windows its names follow a
// count that every process starts alike, and a name another test process
// is just removing cannot be created at that moment.
inline std::FILE* anonymousfile()
{
    std::FILE* f = nullptr;
    for (int tries = 0; !f && tries < 50; ++tries)
        f = std::tmpfile();
    return f;
}

// An anonymous open file holding the bytes, positioned at its end; the caller closes it.
inline std::FILE* tmpfilewith(const Bytes& bytes)
{
    std::FILE* f = anonymousfile();
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fflush(f);
    return f;
}

#endif

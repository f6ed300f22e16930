// Writes the fuzz seed files with the tests' fixture builders:
//   makeseeds <folder>
#include <cstdio>
#include <string>

#include "tests/smfbytes.h"

namespace {

// Replaces an existing file of that name. The folder must already exist, since fopen does not
// create it.
bool save(const std::string& folder, const char* name, const Bytes& bytes)
{
    std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands on the left so that it runs even after a short write. Its result counts
    // because buffered bytes may only fail to reach the disk at this point.
    return std::fclose(file) == 0 && ok;
}

// Delta time 0, then the end-of-track meta event with length 0. The bodies below add it
// themselves; the empty-track seed passes mtrk two bodies without it.
const Bytes endoftrack = {0x00, 0xFF, 0x2F, 0x00};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeseeds folder\n");
        return 1;
    }
    std::string folder = argv[1];
    // clang-format off
    Bytes notes = cat({{0x00, 0x90, 0x3C, 0x40, // note on, channel 0
                        0x10, 0x3E, 0x40,       // running status
                        0x10, 0x3C, 0x00,       // note on with velocity 0
                        0x00, 0x80, 0x3E, 0x40}, // note off
                       endoftrack});
    // Controllers 0x65 and 0x64 select the registered parameter before 0x06 sets its value, so
    // these three must keep their order.
    Bytes controls = cat({{0x00, 0xB1, 0x07, 0x64, // volume, channel 1
                           0x00, 0xB1, 0x65, 0x00, 0x00, 0xB1, 0x64, 0x00, 0x00, 0xB1, 0x06, 0x0C, // RPN 0
                           0x00, 0xC1, 0x05,       // program
                           0x00, 0xE1, 0x00, 0x40, // pitch bend
                           0x00, 0xA1, 0x3C, 0x10, // key pressure
                           0x00, 0xD1, 0x20,       // channel pressure
                           0x05, 0x91, 0x40, 0x50},
                          endoftrack});
    // Each length byte must equal the count of data bytes after it. The tempo 07 A1 20 is 500000
    // microseconds per quarter note, or 120 beats a minute, and the key signature byte FD is -3,
    // three flats.
    Bytes metas = cat({{0x00, 0xFF, 0x03, 0x04, 'B', 'a', 'n', 'd', // track name
                        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   // tempo
                        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, // time signature
                        0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,             // key signature
                        0x00, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05, // SMPTE offset
                        0x00, 0xFF, 0x21, 0x01, 0x00,                   // port
                        0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},     // sequencer specific
                       endoftrack});
    // Where a length is given it includes the closing F7: 05 covers 7E 7F 09 01 F7. In the third
    // message the byte after F0 is already data, so a reader that takes it as a length sees 126.
    Bytes sysexes = cat({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, // GM system on
                          0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,
                          0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, // without a length field
                          0x00, 0xF7, 0x02, 0x43, 0xF7,             // continuation
                          0x00, 0xF8, 0x00, 0xFA, 0x00, 0xFC, 0x00, 0xF2, 0x10, 0x20, 0x00, 0xF3, 0x01},
                         endoftrack});
    // The length 1500 is the 1499 filler bytes plus the closing F7. Both lengths here need more
    // than one byte as variable-length quantities, unlike those in the other tracks.
    Bytes longsysex = cat({{0x00, 0xF0}, vlq(1500), fill(1499, 0x11), {0xF7},
                           {0x00, 0xFF, 0x01}, vlq(1200), fill(1200, 'a'), endoftrack});

    // clang-format on
    bool ok = save(folder, "format1-notes.mid", cat({mthd(1, 2, 96), mtrk(metas), mtrk(notes)})) &&
              save(folder, "format1-controls.mid", cat({mthd(1, 2, 480), mtrk(controls), mtrk(notes)})) &&
              save(folder, "format1-sysex.mid", cat({mthd(1, 2, 96), mtrk(sysexes), mtrk(notes)})) &&
              save(folder, "format1-long.mid", cat({mthd(1, 2, 96), mtrk(longsysex), mtrk(notes)})) &&
              save(folder, "format0.mid", cat({mthd(0, 1, 96), mtrk(notes)})) &&
              save(folder, "format1-prefix.mid", cat({fill(128, 0), mthd(1, 1, 96), mtrk(notes)})) &&
              save(folder, "format1-empty-track.mid", cat({mthd(1, 3, 96), mtrk({}), mtrk(notes), mtrk({0x00})}));
    // The chain of saves stops at the first failure, so a status of 1 can leave the later seeds
    // unwritten.
    return ok ? 0 : 1;
}

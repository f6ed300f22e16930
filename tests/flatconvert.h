#ifndef TESTS_FLATCONVERT_H
#define TESTS_FLATCONVERT_H

// Runs convert() inside the test process on a source held in memory.

#include <cstdint>
#include <filesystem>
#include <string>

#include "smflat/convert.h"
#include "smflat/globals.h"
#include "tests/flatbytes.h"

struct Converted {
    int status = -1;
    bool written = false;  // the destination exists
    Bytes bytes;           // its content
};

// Converts `source` quietly, with or without exact, from a fresh process-wide state.
inline Converted convertbytes(const Bytes& source, bool exactmode)
{
    TempDir dir;
    writefile(dir / "in.mid", source);
    std::string src = (dir / "in.mid").string();
    std::string dst = (dir / "out.mid").string();
    resetglobals();
    quiet = 1;
    exact = exactmode ? 1 : 0;
    srcname = src.c_str();
    dstname = dst.c_str();
    Converted result;
    result.status = convert();
    result.written = std::filesystem::exists(dst);
    if (result.written)
        result.bytes = readfile(dst);
    resetglobals();
    return result;
}

#endif

// Batch mode (-o DIR): one process converts a folder of sources, each output
// byte for byte what the two-name command line writes. One subprocess per case.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatsamples.h"
#include "tests/runprogram.h"

namespace {

namespace fs = std::filesystem;

const Bytes formatzero = cat({mthd(0, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
const Bytes formattwo = cat({mthd(2, 1, 96), mtrk(eot())});
// One track whose second event has the undefined status F4: the output holds what came before.
const Bytes badstatus = cat({mthd(1, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xF4, 0x00, 0xFF, 0x2F, 0x00})});
const Bytes cutheader{'M', 'T', 'h', 'd', 0, 0};
// A note after 0x05000000 ticks: the writer warns of the pause.
const Bytes longpause = cat({mthd(1, 1, 96), mtrk(cat({vlq(0x05000000), {0x90, 0x3C, 0x40}, eot()}))});

// The files of `dir`, sorted; temporary files of the program included.
std::vector<std::string> filesin(const fs::path& dir)
{
    std::vector<std::string> names;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct BatchCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> written;  // the files in out/ afterwards
};

TEST(SmflatBatch, Table)
{
    const std::vector<std::string> sources{"src/one.mid",     "src/band.mid",   "src/pause.mid", "src/zero.mid",
                                           "src/fmt2.mid",    "src/damaged.mid", "src/cut.mid",
                                           "src/missing.mid", "sub/one.mid"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), sources.begin(), sources.end());
        return args;
    };
    const std::string errors = "src/damaged.mid: error: unexpected command byte F4\n"
                               "src/cut.mid: error: unexpected end of file\n"
                               "src/cut.mid: error: illegal midi header\n";
    const std::string refusals = "src/fmt2.mid: src/fmt2.mid is format 2. This program does not convert it to 0.\n";
    const std::vector<std::string> written{"band.mid", "damaged.mid", "one.mid", "pause.mid", "zero.mid"};
    const BatchCase cases[] = {
        {"every kind of source", with({"-o", "out"}), 1, errors,
         "src/one.mid: converted into out/one.mid\n"
         "src/band.mid: converted into out/band.mid\n"
         "src/pause.mid: warning: generating unrealistic large pause\n"
         "src/pause.mid: converted into out/pause.mid\n"
         "src/zero.mid: already format 0, copied into out/zero.mid\n" +
             refusals +
             "src/fmt2.mid: not converted\n"
             "src/damaged.mid: not converted completely, out/damaged.mid holds what was merged\n"
             "src/cut.mid: not converted\n"
             "src/missing.mid: No such file or directory\n"
             "src/missing.mid: not converted\n"
             "sub/one.mid: same file name as src/one.mid: out/one.mid is not replaced\n"
             "sub/one.mid: not converted\n"
             "3 converted, 1 copied, 5 failed\n",
         written},
        {"quiet and exact, options in any order", with({"-e", "-o", "out", "-q"}), 1, errors,
         "src/pause.mid: warning: generating unrealistic large pause\n" + refusals +
             "src/missing.mid: No such file or directory\n"
             "sub/one.mid: same file name as src/one.mid: out/one.mid is not replaced\n"
             "3 converted, 1 copied, 5 failed\n",
         written},
        {"all converted or copied", {"-o", "out/", "src/zero.mid", "src/one.mid"}, 0, "",
         "src/zero.mid: already format 0, copied into out/zero.mid\n"
         "src/one.mid: converted into out/one.mid\n"
         "1 converted, 1 copied, 0 failed\n",
         {"one.mid", "zero.mid"}},
        {"a source is not replaced by its own output", {"-quiet", "-o", "src", "src/one.mid", "src/zero.mid"}, 1, "",
         "src/one.mid: cannot convert midi to same file\n"
         "src/zero.mid: cannot convert midi to same file\n"
         "0 converted, 0 copied, 2 failed\n",
         {}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "src");
        fs::create_directory(dir / "sub");
        fs::create_directory(dir / "out");
        writefile(dir / "src/one.mid", sample);
        writefile(dir / "src/band.mid", readfile(EXAMPLE_FILE));
        writefile(dir / "src/pause.mid", longpause);
        writefile(dir / "src/zero.mid", formatzero);
        writefile(dir / "src/fmt2.mid", formattwo);
        writefile(dir / "src/damaged.mid", badstatus);
        writefile(dir / "src/cut.mid", cutheader);
        writefile(dir / "sub/one.mid", formattwo);
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(filesin(dir / "out"), c.written);
        EXPECT_EQ(hex(readfile(dir / "src/one.mid")), hex(sample));
        EXPECT_EQ(hex(readfile(dir / "src/zero.mid")), hex(formatzero));

        // Each output against the two-name command line with the same options.
        std::vector<std::string> options;
        for (const std::string& arg : c.args) {
            if (arg == "-e" || arg == "-exact")
                options.push_back(arg);
        }
        fs::create_directory(dir / "ref");
        for (const std::string& name : c.written) {
            SCOPED_TRACE(name);
            if (name == "zero.mid") {
                EXPECT_EQ(hex(readfile(dir / "out" / name)), hex(formatzero));
                continue;
            }
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-quiet", "src/" + name, "ref/" + name});
            runprogram(SMFLAT_PROGRAM, args, dir.path());
            ASSERT_TRUE(fs::exists(dir / "ref" / name));
            EXPECT_EQ(hex(readfile(dir / "out" / name)), hex(readfile(dir / "ref" / name)));
        }
    }
}

// A source inside the output folder is never replaced by another source's
// output, whichever comes first.
TEST(SmflatBatch, OutputNeverReplacesAnotherSource)
{
    TempDir dir;
    fs::create_directory(dir / "out");
    writefile(dir / "one.mid", sample);
    writefile(dir / "out/one.mid", formattwo);
    RunResult run = runprogram(SMFLAT_PROGRAM, {"-o", "out", "one.mid", "out/one.mid"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "one.mid: out/one.mid is another source of this run: not replaced\n"
                       "one.mid: not converted\n"
                       "out/one.mid: same file name as one.mid: out/one.mid is not replaced\n"
                       "out/one.mid: not converted\n"
                       "0 converted, 0 copied, 2 failed\n");
    EXPECT_EQ(hex(readfile(dir / "out/one.mid")), hex(formattwo));
    EXPECT_EQ(filesin(dir / "out"), std::vector<std::string>{"one.mid"});
}

} // namespace

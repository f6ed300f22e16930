#ifndef TESTS_RUNPROGRAM_H
#define TESTS_RUNPROGRAM_H

// Runs the smflat program as a fresh process and collects what it did; the
// starting and waiting, which differ between systems, are in
// runprogram_posix.cpp and runprogram_windows.cpp.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string readtext(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Moves what the program wrote to the files of Streams::files or combined
// in `dir` into `result`, removing the files.
inline void collectoutput(RunResult& result, const std::filesystem::path& dir)
{
    const std::filesystem::path outpath = dir / ".stdout";
    const std::filesystem::path errpath = dir / ".stderr";
    result.out = readtext(outpath);
    result.err = readtext(errpath);
    std::error_code ignored;
    std::filesystem::remove(outpath, ignored);
    std::filesystem::remove(errpath, ignored);
}

// How the program's standard descriptors are set up.
enum class Streams {
    files,     // output streams to files in the run's directory
    combined,  // both output streams to one file, collected as standard output
    closed,    // standard output and standard error closed
};

// True where POSIX devices (/dev/full) and symbolic links are at hand, which
// some cases need; false on Windows.
extern const bool posixsystem;

// 1 when the arguments name the POSIX device that fails every write.
inline bool usesfulldevice(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        if (arg == "/dev/full")
            return true;
    return false;
}

// A started program: its process id on POSIX, its process handle on Windows.
using ProgramId = long long;

// Starts `program` with `args` in the directory `dir`. A `filelimit` of 0 or
// more bytes limits the size of every file it writes (POSIX only: elsewhere
// the program is not started). -1 when it cannot be started.
ProgramId startprogram(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir, Streams streams = Streams::files, long long filelimit = -1);
// Waits for the program `id` started in `dir` and collects its output.
RunResult waitprogram(ProgramId id, const std::filesystem::path& dir);

// Runs `program` with `args` in the directory `dir`; both output streams go
// to files in `dir` that are removed afterwards.
inline RunResult runprogram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& dir, Streams streams = Streams::files,
                            long long filelimit = -1)
{
    return waitprogram(startprogram(program, args, dir, streams, filelimit), dir);
}

#endif

#ifndef TESTS_RUNPROGRAM_H
#define TESTS_RUNPROGRAM_H

// Runs the smflat program as a fresh process and collects what it did.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// How the program's standard descriptors are set up.
enum class Streams {
    files,     // output streams to files in the run's directory
    combined,  // both output streams to one file, collected as standard output
    closed,    // standard output and standard error closed
};

// Starts `program` with `args` in the directory `dir`; its process id. A
// `filelimit` of 0 or more bytes limits the size of every file it writes.
inline pid_t startprogram(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& dir, Streams streams = Streams::files,
                          long long filelimit = -1)
{
    std::filesystem::path outpath = dir / ".stdout";
    std::filesystem::path errpath = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (streams == Streams::closed) {
            close(1);
            close(2);
        } else {
            int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = streams == Streams::combined ? out : open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(127);
        }
        if (filelimit >= 0) {
            // A write past the limit then fails with EFBIG instead of ending the process.
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(filelimit);
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process `pid` started in `dir` and collects its output.
inline RunResult waitprogram(pid_t pid, const std::filesystem::path& dir)
{
    std::filesystem::path outpath = dir / ".stdout";
    std::filesystem::path errpath = dir / ".stderr";
    RunResult result;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus))
            result.status = WEXITSTATUS(wstatus);
        else if (WIFSIGNALED(wstatus))
            result.signal = WTERMSIG(wstatus);
    }
    result.out = readtext(outpath);
    result.err = readtext(errpath);
    std::error_code ignored;
    std::filesystem::remove(outpath, ignored);
    std::filesystem::remove(errpath, ignored);
    return result;
}

// Runs `program` with `args` in the directory `dir`; both output streams go
// to files in `dir` that are removed afterwards.
inline RunResult runprogram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& dir, Streams streams = Streams::files,
                            long long filelimit = -1)
{
    return waitprogram(startprogram(program, args, dir, streams, filelimit), dir);
}

#endif

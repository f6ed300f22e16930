#ifndef TESTS_RUNPROGRAM_H
#define TESTS_RUNPROGRAM_H

// Runs the smflat program as a fresh process and collects what it did.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string readtext(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `program` with `args` in the directory `dir`; both output streams go
// to files in `dir` that are removed afterwards.
inline RunResult runprogram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& dir)
{
    std::filesystem::path outpath = dir / ".stdout";
    std::filesystem::path errpath = dir / ".stderr";
    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    result.out = readtext(outpath);
    result.err = readtext(errpath);
    std::error_code ignored;
    std::filesystem::remove(outpath, ignored);
    std::filesystem::remove(errpath, ignored);
    return result;
}

#endif

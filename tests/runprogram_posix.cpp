/*
 * Starts a program with fork and execv and later reaps it with waitpid, the process id linking the
 * two; output passes through files in the run's directory, which must be distinct for programs
 * running at once.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/runprogram.h"

const bool posixsystem = true;

ProgramId startprogram(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir, Streams streams, long long filelimit)
{
    std::filesystem::path outpath = dir / ".stdout";
    std::filesystem::path errpath = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // Comes before the opens below, so a relative `dir` would be applied twice: pass an
        // absolute one.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (streams == Streams::closed) {
            close(1);
            close(2);
        } else {
            int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Combined streams share one open file and its offset, so neither overwrites the
            // other.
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
        // A child that fails before or in execv ends with status 127, not -1.
        _exit(127);
    }
    return pid;
}
RunResult waitprogram(ProgramId id, const std::filesystem::path& dir)
{
    RunResult result;
    int wstatus = 0;
    pid_t pid = static_cast<pid_t>(id);
    // The check keeps a failed start's -1 from waitpid, which would take it to mean any child.
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus))
            result.status = WEXITSTATUS(wstatus);
        else if (WIFSIGNALED(wstatus))
            result.signal = WTERMSIG(wstatus);
    }
    collectoutput(result, dir);
    return result;
}

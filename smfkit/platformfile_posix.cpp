#include "smfkit/platformfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Every signal whose default ends the process, but those of a fault in the
// program itself (which sanitizers and debuggers take) and SIGKILL.
const int cleanupsignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Links followed to find a destination's file, as the system's own limit.
const int maxlinks = 40;
const char* const tempprefix = ".smflat-XXXXXX";

// The temporary files that exist, for the signal handler, which may only
// walk memory that stays put: a list changed only with the signals held.
struct TempRecord {
    TempRecord* next;
    char name[1];
};
TempRecord* volatile temps = nullptr;

void removetemps(int sig)
{
    for (TempRecord* record = temps; record; record = record->next)
        unlink(record->name);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Holds the cleanup signals back while a temporary file is created, moved
// or removed, so that it is never there unrecorded.
class SignalBlock {
public:
    SignalBlock()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : cleanupsignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t old_;
};

// Forgets `name` for the cleanup; called with the signals held.
void forget(const std::string& name)
{
    for (TempRecord* volatile* link = &temps; *link; link = &(*link)->next) {
        TempRecord* record = *link;
        if (name == record->name) {
            *link = record->next;
            std::free(record);
            return;
        }
    }
}

// The folder part of `path` with its slash, or "" for the current folder.
std::string folderof(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The end of a chain of links that leads nowhere yet: the file to create.
int followdangling(const char* name, PlatformTarget& kind, std::string& target)
{
    std::string path = name;
    for (int i = 0; i <= maxlinks; ++i) {
        struct stat link;
        if (lstat(path.c_str(), &link) != 0) {
            if (errno != ENOENT)
                return 0;
            kind = PlatformTarget::missing;
            target = path;
            return 1;
        }
        if (!S_ISLNK(link.st_mode)) {
            // Created meanwhile by someone else: nothing of theirs is replaced.
            errno = EEXIST;
            return 0;
        }
        char to[PATH_MAX];
        ssize_t length = readlink(path.c_str(), to, sizeof to - 1);
        if (length < 0)
            return 0;
        to[length] = '\0';
        path = to[0] == '/' ? std::string(to) : folderof(path) + to;
    }
    errno = ELOOP;
    return 0;
}

} // namespace

int platformfindtarget(const char* name, PlatformTarget& kind, std::string& path)
{
    struct stat info;
    if (stat(name, &info) != 0)
        return errno == ENOENT ? followdangling(name, kind, path) : 0;
    path = name;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        kind = PlatformTarget::stream;
        return 1;
    }
    if (!S_ISREG(info.st_mode)) {
        int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return 0;
        bool seekable = !isatty(fd) && lseek(fd, 0, SEEK_CUR) >= 0;
        close(fd);
        kind = seekable ? PlatformTarget::device : PlatformTarget::stream;
        return 1;
    }
    // Refused as writing in place would refuse it.
    if (access(name, W_OK) != 0)
        return 0;
    struct stat link;
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = realpath(name, nullptr);
        if (!real)
            return 0;
        path = real;
        std::free(real);
    }
    kind = PlatformTarget::regular;
    return 1;
}

int platformcreatetemp(const std::string& path, int replace, std::FILE*& file, std::string& tempname)
{
    file = nullptr;
    struct stat info {};
    if (replace && stat(path.c_str(), &info) != 0)
        return 0;
    std::string pattern = folderof(path) + tempprefix;
    TempRecord* record = static_cast<TempRecord*>(std::malloc(sizeof(TempRecord) + pattern.size()));
    if (!record) {
        errno = ENOMEM;
        return 0;
    }
    std::memcpy(record->name, pattern.c_str(), pattern.size() + 1);
    SignalBlock block;
    int fd = mkstemp(record->name);
    if (fd < 0) {
        int reason = errno;
        std::free(record);
        errno = reason;
        return 0;
    }
    record->next = temps;
    temps = record;
    tempname = record->name;
    mode_t mode;
    if (replace) {
        mode = info.st_mode & 07777;
        // The owner first, as a change of owner clears set-id bits. Another
        // user's file that cannot keep its owner becomes the caller's, and
        // set-id bits are not handed on to it.
        if (fchown(fd, info.st_uid, info.st_gid) != 0)
            mode &= 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || !(file = fdopen(fd, "wb"))) {
        int reason = errno;
        close(fd);
        platformremove(tempname);
        errno = reason;
        return 0;
    }
    return 1;
}

int platformreplace(const std::string& tempname, const std::string& path)
{
    SignalBlock block;
    if (std::rename(tempname.c_str(), path.c_str()) != 0)
        return 0;
    forget(tempname);
    return 1;
}

void platformremove(const std::string& tempname)
{
    SignalBlock block;
    unlink(tempname.c_str());
    forget(tempname);
}

void platforminstallcleanup()
{
    for (int sig : cleanupsignals) {
        struct sigaction action {};
        struct sigaction old {};
        action.sa_handler = removetemps;
        sigemptyset(&action.sa_mask);
        // Ignored by whoever started the program (nohup, a background job): kept so.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}

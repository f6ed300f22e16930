#include "smflat/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "smflat/globals.h"
#include "smflat/messages.h"

namespace {

// Every signal whose default ends the process, but those of a fault in the
// program itself (which sanitizers and debuggers take) and SIGKILL.
const int cleanupsignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Links followed to find a destination's file, as the system's own limit.
const int maxlinks = 40;

// The temporary file while it exists, for the signal handler, which may use
// only what is fixed in memory.
char temppath[PATH_MAX];
volatile sig_atomic_t temparmed = 0;
// Where it goes when complete, and the name the user gave for messages.
std::string finalpath;
std::string shownname;

void removetemp(int sig)
{
    if (temparmed)
        unlink(temppath);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Holds the cleanup signals back while the temporary file is created or
// moved, so that it is never there unrecorded.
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

enum class Kind { missing, regular, device, stream };

struct Target {
    Kind kind = Kind::missing;
    std::string path;    // the file to write or to replace
    struct stat info {}; // a regular file's status
};

// The folder part of `path` with its slash, or "" for the current folder.
std::string folderof(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The end of a chain of links that leads nowhere yet: the file to create.
int followdangling(const char* name, Target& target)
{
    std::string path = name;
    for (int i = 0; i <= maxlinks; ++i) {
        struct stat link;
        if (lstat(path.c_str(), &link) != 0) {
            if (errno != ENOENT)
                return 0;
            target.kind = Kind::missing;
            target.path = path;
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

// What the destination `name` is; 0 with errno set when it cannot be known
// or cannot be written.
int findtarget(const char* name, Target& target)
{
    struct stat info;
    if (stat(name, &info) != 0)
        return errno == ENOENT ? followdangling(name, target) : 0;
    target.path = name;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        target.kind = Kind::stream;
        return 1;
    }
    if (!S_ISREG(info.st_mode)) {
        int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return 0;
        bool seekable = !isatty(fd) && lseek(fd, 0, SEEK_CUR) >= 0;
        close(fd);
        target.kind = seekable ? Kind::device : Kind::stream;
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
        target.path = real;
        std::free(real);
    }
    target.kind = Kind::regular;
    target.info = info;
    return 1;
}

// Creates the temporary file beside `target` with the permissions the
// destination will have; its descriptor, or -1 with errno set.
int createtemp(const Target& target)
{
    std::string pattern = folderof(target.path) + ".smflat-XXXXXX";
    if (pattern.size() >= sizeof temppath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(temppath, pattern.c_str(), pattern.size() + 1);
    SignalBlock block;
    int fd = mkstemp(temppath);
    if (fd < 0)
        return -1;
    temparmed = 1;
    mode_t mode;
    if (target.kind == Kind::regular) {
        mode = target.info.st_mode & 07777;
        // The owner first, as a change of owner clears set-id bits. Another
        // user's file that cannot keep its owner becomes the caller's, and
        // set-id bits are not handed on to it.
        if (fchown(fd, target.info.st_uid, target.info.st_gid) != 0)
            mode &= 0777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        int reason = errno;
        close(fd);
        dropoutput();
        errno = reason;
        return -1;
    }
    return fd;
}

void cannotcreate(const char* name, int reason)
{
    report("cannot create %s: %s\n", name, std::strerror(reason));
}

// The writer over `path`, or null after printing why not.
OutputWriter* openwriter(const char* name, const char* path)
{
    OutputWriter* writer = new (std::nothrow) OutputWriter(path);
    if (!writer) {
        report("out of memory\n");
        return nullptr;
    }
    if (!writer->filehandle()) {
        int reason = errno;
        delete writer;
        cannotcreate(name, reason);
        return nullptr;
    }
    return writer;
}

} // namespace

OutputWriter::OutputWriter(const char* name) : MidiWriter(name) {}

void OutputWriter::error(const char* message)
{
    if (!toolarge())
        report("error: %s\n", message);
}

void OutputWriter::warning(const char* message)
{
    reportwarning(message);
}

void installcleanup()
{
    for (int sig : cleanupsignals) {
        struct sigaction action {};
        struct sigaction old {};
        action.sa_handler = removetemp;
        sigemptyset(&action.sa_mask);
        // Ignored by whoever started the program (nohup, a background job): kept so.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}

OutputWriter* createoutput(const char* name)
{
    dropoutput();
    shownname = name;
    Target target;
    if (!findtarget(name, target)) {
        cannotcreate(name, errno);
        return nullptr;
    }
    if (target.kind == Kind::stream) {
        report("cannot write %s: it is a pipe or a terminal; give a file name\n", name);
        return nullptr;
    }
    if (target.kind == Kind::device)
        return openwriter(name, name);

    int fd = createtemp(target);
    if (fd < 0) {
        cannotcreate(name, errno);
        return nullptr;
    }
    finalpath = target.path;
    OutputWriter* writer = openwriter(name, temppath);
    // The writer opens the file by its name: it must be the one just made.
    struct stat made;
    struct stat opened;
    if (writer && (fstat(fd, &made) != 0 || fstat(fileno(writer->filehandle()), &opened) != 0 ||
                   made.st_dev != opened.st_dev || made.st_ino != opened.st_ino)) {
        delete writer;
        writer = nullptr;
        cannotcreate(name, EEXIST);
    }
    close(fd);
    if (!writer)
        dropoutput();
    return writer;
}

int finishoutput(MidiWriter* writer)
{
    writer->close();
    if (writer->writefailed()) {
        if (writer->toolarge())
            report("output too large (over 2 GiB)\n");
        dropoutput();
        return 0;
    }
    if (temparmed) {
        SignalBlock block;
        if (std::rename(temppath, finalpath.c_str()) != 0) {
            int reason = errno;
            dropoutput();
            cannotcreate(shownname.c_str(), reason);
            return 0;
        }
        temparmed = 0;
    }
    outputmoved = 1;
    return 1;
}

void dropoutput()
{
    SignalBlock block;
    if (temparmed)
        unlink(temppath);
    temparmed = 0;
}

int samefile(const char* first, const char* second)
{
    std::error_code ignored;
    return std::filesystem::equivalent(first, second, ignored) ? 1 : 0;
}

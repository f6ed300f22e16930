#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "smflat/batch.h"
#include "smflat/convert.h"
#include "smflat/globals.h"
#include "smflat/output.h"

namespace {

const char* const versiontext = "smflat v1.8 (Jan 25 2002)";

void printusage()
{
    std::printf("This program is a DOS commandline utility and not a Windows software.\n");
    std::printf("It turns a multi-track midi file (format 1) into a single-track one (format 0)\n"
                "for players that accept only format 0. Run it from a command prompt.\n"
                "To convert several files into the folder DIR, each under its own name:\n"
                "  smflat [-quiet] [-exact] -o DIR srcfile.mid ...\n"
                "-h or --help shows this text, --version the version.\n\n");
    std::printf("usage: smflat [-quiet] [-exact] srcfile.mid dstfile.mid\n");
    std::printf("-quiet\tbe quiet, don't tell percentage\n");
    std::printf("-exact\tsolve merging tracks with conflicting channel by \n");
    std::printf("\trefreshing all track parameters before playing notes\n");
    std::printf("smflat merges channels into one track\n");
    std::printf("This program only converts format 1 midi files.\n");
}

// Options are told apart by their first two characters alone.
bool isoption(const char* arg, const char* option)
{
    return std::strncmp(arg, option, 2) == 0;
}

// A descriptor 0 to 2 that the caller left closed would be handed to the
// first file opened, and messages would land in the output: each is opened
// on the null device. 0 when that fails.
int openstandard()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, as those below are open.
        int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return 0;
        }
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!openstandard())
        return 1;
    int left = argc > 0 ? argc - 1 : 0;
    char** arg = argv + 1;
    const char* folder = nullptr;
    srcname = nullptr;
    dstname = nullptr;
    quiet = 0;
    exact = 0;

    while (left > 0 && (*arg)[0] == '-') {
        if (std::strcmp(*arg, "--help") == 0 || isoption(*arg, "-help")) {
            printusage();
            return 0;
        } else if (std::strcmp(*arg, "--version") == 0) {
            std::printf("%s\n", versiontext);
            return 0;
        } else if (isoption(*arg, "-version")) {
            std::fprintf(stderr, "%s\n", versiontext);
            ++arg;
            if (--left == 0)
                return 0;
        } else if (isoption(*arg, "-quiet")) {
            quiet = 1;
            ++arg;
            --left;
        } else if (isoption(*arg, "-exact")) {
            exact = 1;
            ++arg;
            --left;
        } else if (isoption(*arg, "-output")) {
            if (left < 2) {
                std::fprintf(stderr, "option %s needs the output folder\n", *arg);
                printusage();
                return 1;
            }
            folder = arg[1];
            arg += 2;
            left -= 2;
        } else {
            std::fprintf(stderr, "invalid option %s\n", *arg);
            printusage();
            return 1;
        }
    }
    if (folder) {
        if (left < 1) {
            printusage();
            return 1;
        }
        struct stat info;
        int reason = stat(folder, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
        if (reason != 0) {
            std::fprintf(stderr, "cannot write into folder %s: %s\n", folder, std::strerror(reason));
            return 1;
        }
        installcleanup();
        return convertbatch(folder, arg, left);
    }
    if (left < 2) {
        printusage();
        return 1;
    }
    if (left > 2) {
        std::fprintf(stderr, "too many file names (use -o DIR to convert several files)\n");
        return 1;
    }
    srcname = arg[0];
    dstname = arg[1];
    if (std::strcmp(srcname, dstname) == 0) {
        std::fprintf(stderr, "cannot convert midi to same file\n");
        return 1;
    }
    installcleanup();
    return convert();
}

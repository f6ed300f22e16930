#include <cstdio>
#include <cstring>

#include "smflat/convert.h"
#include "smflat/globals.h"

namespace {

const char* const versiontext = "smflat v1.8 (Jan 25 2002)";

void printusage()
{
    std::printf("This program is a DOS commandline utility and not a Windows software.\n");
    std::printf("It turns a multi-track midi file (format 1) into a single-track one (format 0)\n"
                "for players that accept only format 0. Run it from a command prompt.\n\n");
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

} // namespace

int main(int argc, char** argv)
{
    int left = argc > 0 ? argc - 1 : 0;
    char** arg = argv + 1;
    srcname = nullptr;
    dstname = nullptr;
    quiet = 0;
    exact = 0;

    while (left > 0 && (*arg)[0] == '-') {
        if (isoption(*arg, "-version")) {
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
        } else {
            std::fprintf(stderr, "invalid option %s\n", *arg);
            printusage();
            return 1;
        }
    }
    if (left < 2) {
        printusage();
        return 1;
    }
    srcname = arg[0];
    dstname = arg[1];
    if (std::strcmp(srcname, dstname) == 0) {
        std::fprintf(stderr, "cannot convert midi to same file\n");
        return 1;
    }
    return convert();
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "smflat/batch.h"
#include "smflat/convert.h"
#include "smflat/globals.h"
#include "smflat/output.h"
#include "smflat/platform.h"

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

// 1 when `arg` names something that exists: in batch mode, a file a pattern
// put where the options go.
bool namesfile(const char* arg)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(arg), ignored));
}

// Refuses the option `arg` of a batch run when it is also a file name; 1 when refused.
int refusefileoption(const char* arg)
{
    if (!namesfile(arg))
        return 0;
    std::fprintf(stderr, "option %s is also the name of a file: put -- before the file names\n", arg);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!startprogram(argc, argv))
        return 1;
    int left = argc > 0 ? argc - 1 : 0;
    char** arg = argv + 1;
    const char* folder = nullptr;
    srcname = nullptr;
    dstname = nullptr;
    quiet = 0;
    exact = 0;
    const char* recursiveoption = nullptr;
    // The options taken so far, checked against file names once the run
    // turns out to be a batch.
    std::vector<const char*> options;

    while (left > 0 && (*arg)[0] == '-') {
        if (std::strcmp(*arg, "--") == 0) {
            ++arg;
            --left;
            break;
        }
        // Options that end the run at once: a file name there is caught only
        // when -o came first.
        int ending = std::strcmp(*arg, "--help") == 0 || isoption(*arg, "-help") ||
                     std::strcmp(*arg, "--version") == 0 || isoption(*arg, "-version");
        if (ending && folder && refusefileoption(*arg))
            return 1;
        if (std::strcmp(*arg, "--help") == 0 || isoption(*arg, "-help")) {
            printusage();
            return 0;
        } else if (std::strcmp(*arg, "--version") == 0) {
            std::printf("%s\n", versiontext);
            return 0;
        } else if (isoption(*arg, "-version")) {
            options.push_back(*arg);
            std::fprintf(stderr, "%s\n", versiontext);
            ++arg;
            if (--left == 0)
                return 0;
        } else if (isoption(*arg, "-quiet")) {
            options.push_back(*arg);
            quiet = 1;
            ++arg;
            --left;
        } else if (isoption(*arg, "-exact")) {
            options.push_back(*arg);
            exact = 1;
            ++arg;
            --left;
        } else if (isoption(*arg, "-output")) {
            if (left < 2) {
                std::fprintf(stderr, "option %s needs the output folder\n", *arg);
                printusage();
                return 1;
            }
            options.push_back(*arg);
            folder = arg[1];
            arg += 2;
            left -= 2;
        } else if (isoption(*arg, "-recursive")) {
            options.push_back(*arg);
            recursiveoption = *arg;
            ++arg;
            --left;
        } else {
            if (folder && refusefileoption(*arg))
                return 1;
            std::fprintf(stderr, "invalid option %s\n", *arg);
            printusage();
            return 1;
        }
    }
    if (folder) {
        for (const char* option : options) {
            if (refusefileoption(option))
                return 1;
        }
        if (left < 1) {
            printusage();
            return 1;
        }
        installcleanup();
        return convertbatch(folder, arg, left, recursiveoption != nullptr);
    }
    // -r means something only with -o: elsewhere it stays unknown.
    if (recursiveoption) {
        std::fprintf(stderr, "invalid option %s\n", recursiveoption);
        printusage();
        return 1;
    }
    if (left < 2) {
        printusage();
        return 1;
    }
    if (left > 2) {
        std::fprintf(stderr, "too many file names (use -o DIR to convert several files)\n");
        return 1;
    }
    // Where the shell leaves wildcards to the program, the source may be a
    // pattern that must name exactly one file.
    std::vector<std::string> sources = sourcenames(arg[0]);
    if (sources.empty()) {
        std::fprintf(stderr, "no file matches %s\n", arg[0]);
        return 1;
    }
    if (sources.size() > 1) {
        std::fprintf(stderr, "too many file names (use -o DIR to convert several files)\n");
        return 1;
    }
    srcname = sources[0].c_str();
    dstname = arg[1];
    if (std::strcmp(srcname, dstname) == 0) {
        std::fprintf(stderr, "cannot convert midi to same file\n");
        return 1;
    }
    installcleanup();
    return convert();
}

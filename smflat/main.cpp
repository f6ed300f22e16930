#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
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

// The files the source arguments stand for, in order; a pattern that
// matches nothing is reported and counted in `unmatched`.
std::vector<std::string> expandsources(char** args, int count, int& unmatched)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> matches = sourcenames(args[i]);
        if (matches.empty()) {
            std::fprintf(stderr, "no file matches %s\n", args[i]);
            ++unmatched;
        }
        names.insert(names.end(), matches.begin(), matches.end());
    }
    return names;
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
        FileStatus info;
        int reason = !filestatus(folder, info) ? errno : info.folder ? 0 : ENOTDIR;
        if (reason != 0) {
            std::fprintf(stderr, "cannot write into folder %s: %s\n", folder, std::strerror(reason));
            return 1;
        }
        int unmatched = 0;
        std::vector<std::string> names = expandsources(arg, left, unmatched);
        std::vector<char*> sources;
        for (std::string& name : names)
            sources.push_back(&name[0]);
        installcleanup();
        int status = convertbatch(folder, sources.data(), static_cast<int>(sources.size()));
        return unmatched ? 1 : status;
    }
    if (left < 2) {
        printusage();
        return 1;
    }
    if (left > 2) {
        std::fprintf(stderr, "too many file names (use -o DIR to convert several files)\n");
        return 1;
    }
    int unmatched = 0;
    std::vector<std::string> sources = expandsources(arg, 1, unmatched);
    if (unmatched)
        return 1;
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

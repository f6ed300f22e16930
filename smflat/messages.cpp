/*
 * Prints the converter's messages: warnings pass through report() to standard error, while errors
 * go straight to standard output.
 */
#include "smflat/messages.h"

#include <cstdarg>
#include <cstdio>

#include "smflat/globals.h"

namespace {

void printname(std::FILE* stream)
{
    if (reportname)
        std::fprintf(stream, "%s: ", reportname);
}

} // namespace

void report(const char* format, ...)
{
    // Nothing here ends the line, so the format must bring its own line feed.
    printname(stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void reporterror(const char* message)
{
    printname(stdout);
    std::printf("error: %s\n", message);
    std::fflush(stdout);
}

void reportwarning(const char* message)
{
    report("warning: %s\n", message);
}

// The converter's output in the browser build: the page's in-memory file
// system, where no other process can see a half-written file and no signal
// ends the program, has no owners, modes or devices to keep. A destination
// is still written into a temporary file that takes its name only once it is
// complete, so that a failed conversion leaves no partial file behind.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/output.h"

namespace {

std::string temppath;
std::string finalpath;
std::string shownname;
bool temparmed = false;

void cannotcreate(const char* name, int reason)
{
    report("cannot create %s: %s\n", name, std::strerror(reason));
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

void installcleanup() {}

OutputWriter* createoutput(const char* name)
{
    dropoutput();
    shownname = name;
    struct stat info;
    if (stat(name, &info) == 0 && S_ISDIR(info.st_mode)) {
        cannotcreate(name, EISDIR);
        return nullptr;
    }
    finalpath = name;
    std::string::size_type slash = finalpath.rfind('/');
    temppath = (slash == std::string::npos ? std::string() : finalpath.substr(0, slash + 1)) + ".smflat-output";
    OutputWriter* writer = new (std::nothrow) OutputWriter(temppath.c_str());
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
    temparmed = true;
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
    if (std::rename(temppath.c_str(), finalpath.c_str()) != 0) {
        int reason = errno;
        dropoutput();
        cannotcreate(shownname.c_str(), reason);
        return 0;
    }
    temparmed = false;
    outputmoved = 1;
    return 1;
}

void dropoutput()
{
    if (temparmed)
        unlink(temppath.c_str());
    temparmed = false;
}

int samefile(const char* first, const char* second)
{
    std::error_code ignored;
    return std::filesystem::equivalent(first, second, ignored) ? 1 : 0;
}

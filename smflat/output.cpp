#include "smflat/output.h"

#include <new>

#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/platform.h"

namespace {

// The output being written, so that dropoutput() can give it up.
OutputWriter* current = nullptr;

} // namespace

OutputWriter::OutputWriter(const char* name) : MidiWriter(name)
{
    current = this;
}

OutputWriter::~OutputWriter()
{
    // An output not finished is not complete: it replaces nothing.
    discard();
    if (current == this)
        current = nullptr;
}

void OutputWriter::error(const char* message)
{
    if (createfailed())
        report("%s\n", message);
    else if (!toolarge())
        report("error: %s\n", message);
}

void OutputWriter::warning(const char* message)
{
    reportwarning(message);
}

void installcleanup()
{
    MidiWriter::installcleanup();
}

OutputWriter* createoutput(const char* name)
{
    dropoutput();
    OutputWriter* writer = new (std::nothrow) OutputWriter(name);
    if (!writer) {
        report("out of memory\n");
        return nullptr;
    }
    if (writer->createfailed()) {
        // Gives the writer's report of the reason.
        writer->close();
        delete writer;
        return nullptr;
    }
    return writer;
}

int finishoutput(MidiWriter* writer)
{
    writer->close();
    if (writer->writefailed()) {
        if (writer->toolarge())
            report("output too large (over 2 GiB)\n");
        return 0;
    }
    outputmoved = 1;
    return 1;
}

void dropoutput()
{
    if (current)
        current->discard();
}

int samefile(const char* first, const char* second)
{
    FileStatus one;
    FileStatus two;
    // A device known by its name alone (NUL on Windows) has no identity to compare.
    return filestatus(first, one) && filestatus(second, two) && (one.device != 0 || one.file != 0) &&
           one.device == two.device && one.file == two.file;
}

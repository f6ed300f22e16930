#include "smflat/sourcecheck.h"

#include "smflat/messages.h"

SourceCheck::SourceCheck(const char* name) : MidiReader(name, nullptr, readmode)
{
    // Every controller through one handler: only whether it parses matters.
    options_ = optcontrolchange;
}

void SourceCheck::error(const char* message)
{
    if (!reported_)
        reporterror(message);
    reported_ = true;
    failed_ = 1;
}

void SourceCheck::warning(const char* message)
{
    reportwarning(message);
}

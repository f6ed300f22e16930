#ifndef SMFLAT_SOURCECHECK_H
#define SMFLAT_SOURCECHECK_H

#include "smfkit/midireader.h"

// A reader that parses a whole source, every event, and reports what it
// finds as the converter's readers do: for a source that is copied
// unchanged, which no conversion has read through. readmidi() is 1 when the
// file is sound. It opens the source itself and closes it when destroyed.
class SourceCheck : public MidiReader {
public:
    explicit SourceCheck(const char* name);

    // Prints "error: %s\n" on standard output for the first error and
    // stops the reading; the reader's later reports of the same fault are
    // dropped.
    void error(const char* message) override;
    // Prints "warning: %s\n" on standard error.
    void warning(const char* message) override;

private:
    bool reported_ = false;
};

#endif

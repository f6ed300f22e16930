#ifndef SMFLAT_OUTPUT_H
#define SMFLAT_OUTPUT_H

#include "smfkit/midiwriter.h"

// Creating the converter's output so that no failure loses a file.
//
// A destination that is a regular file, or does not exist, is written into a
// temporary file in its folder, which takes the destination's name only once
// it is complete (finishoutput). Whatever fails before, and whatever signal
// ends the process but SIGKILL, the old destination (or its absence) stays as
// it was. A symbolic link stays one: the file at its end gets the content. A
// new file gets the permissions a fresh creation would have; a replaced one
// keeps its mode and, where the system lets it, its owner. An existing
// destination that is not a regular file but can be repositioned (a device
// such as /dev/null) is written in place; a pipe, a socket or a terminal is
// refused, since the header is completed after the tracks are written.
//
// One output exists at a time; its temporary file belongs to this module
// until finishoutput() renames it or dropoutput() removes it.

// The destination's writer: reports through the converter's messages.
class OutputWriter : public MidiWriter {
public:
    explicit OutputWriter(const char* name);

    // Prints "error: %s\n" on standard error, except for an output too
    // large, which finishoutput() names in its own words.
    void error(const char* message) override;
    // Prints "warning: %s\n" on standard error.
    void warning(const char* message) override;
};

// Makes the signals that end a process (SIGHUP, SIGINT, SIGTERM and the
// like, not those of a fault in the program) remove the temporary file before
// they end it as they would have; signals ignored stay ignored.
void installcleanup();
// The writer for the destination `name`, or null after printing why not
// ("cannot create %s: %s\n" with the system's reason, the refusal of a
// pipe or terminal, "out of memory\n"). The caller owns the writer.
OutputWriter* createoutput(const char* name);
// Completes and closes the writer's file and moves it into place: 1 when
// the destination now holds it (and outputmoved is set), 0 after printing
// why not, with the destination left as it was.
int finishoutput(MidiWriter* writer);
// Removes a temporary file that has not been moved into place; the
// destination stays as it was. Safe when there is none.
void dropoutput();
// 1 when the two names lead to one file.
int samefile(const char* first, const char* second);

#endif

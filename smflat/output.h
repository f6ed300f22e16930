#ifndef SMFLAT_OUTPUT_H
#define SMFLAT_OUTPUT_H

#include "smfkit/midiwriter.h"

// Creating the converter's output so that no failure loses a file: the
// library's writer replaces the destination only with a complete file
// (smfkit/midiwriter.h), and this module adds the converter's messages.
//
// One output exists at a time; dropoutput() gives it up.

// The destination's writer: reports through the converter's messages.
class OutputWriter : public MidiWriter {
public:
    explicit OutputWriter(const char* name);
    // Gives up an output that finishoutput() has not completed.
    ~OutputWriter() override;

    // Prints "error: %s\n" on standard error, except for an output too
    // large, which finishoutput() names in its own words, and a file that
    // cannot be created, whose message is printed as it is.
    void error(const char* message) override;
    // Prints "warning: %s\n" on standard error.
    void warning(const char* message) override;
};

// Makes the signals that end a process (SIGHUP, SIGINT, SIGTERM and the
// like, not those of a fault in the program; on Windows the console's
// Ctrl-C, Ctrl-Break and close events) remove the temporary file before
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
// Gives up the output not yet moved into place; the destination stays as
// it was. Safe when there is none.
void dropoutput();
// 1 when the two names lead to one file.
int samefile(const char* first, const char* second);

#endif

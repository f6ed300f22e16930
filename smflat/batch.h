#ifndef SMFLAT_BATCH_H
#define SMFLAT_BATCH_H

#include <cstdint>

// Converts each of the `count` sources into the existing folder `folder`
// under its own file name, in one process, under the settings quiet and
// exact (smflat/globals.h). A source of format 0 is copied unchanged; every
// other refusal or failure is reported and the source skipped, as is a
// second source of a file name already used in the run. Every message names
// its source; unless quiet, one line per source says what became of it, and
// a closing line on standard error counts the sources converted, copied and
// failed. Each output is what the two-name command line writes for the
// source, written as convert() writes it. The exit status: 0 when every
// source was converted or copied, 1 otherwise.
std::int16_t convertbatch(const char* folder, char* const* sources, int count);

#endif

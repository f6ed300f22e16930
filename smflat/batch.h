#ifndef SMFLAT_BATCH_H
#define SMFLAT_BATCH_H

#include <cstdint>

// Converts each of the `count` sources into the folder `folder` in one
// process, under the settings quiet and exact (smflat/globals.h). The folder
// is created with its parents when missing, and the run says so once.
//
// A source that is a folder stands for the MIDI files directly in it (by
// name: .mid, .midi, .kar, .rmi, .smf in any letter case), taken in the byte
// order of their UTF-8 names; with `recursive` its subfolders are walked as
// well and mirrored under `folder`. Other entries are left alone and counted
// as skipped, and so is the output folder itself when it lies inside a source
// folder. A source holding * or ? that names nothing is a pattern the shell
// did not expand: "no file matches %s\n", counted nowhere.
//
// Each output is what the two-name command line writes for the source,
// written as convert() writes it, under the source's name (its path below
// the source folder). A source of format 0 is read through and, when sound,
// copied unchanged; a damaged one is reported with the reader's message and
// not copied. Every other refusal or failure is reported and the source
// skipped, as is a second source of an output name already used in the run.
// Every message names its source; unless quiet, one line per source says
// what became of it, and a closing line on standard error counts the sources
// converted, copied, skipped and failed. The exit status: 0 when no source
// failed, 1 otherwise.
std::int16_t convertbatch(const char* folder, char* const* sources, int count, bool recursive);

#endif

#ifndef SMFKIT_PLATFORMFILE_H
#define SMFKIT_PLATFORMFILE_H

#include <cstdio>
#include <string>

// What the writer needs of the system to replace a named file only with a
// complete one: the few operations below, one implementation per platform
// (platformfile_posix.cpp, platformfile_windows.cpp; platformfile_web.cpp in
// the browser build), chosen by CMake. Everything else about output files is
// the same on every platform and lives in the writer.
//
// Internal to the library: not installed for its users' code to call, and
// nothing here reports; results are 1/0 with errno set on 0.

// What a destination name leads to.
enum class PlatformTarget {
    missing, // nothing there yet: a new file is created
    regular, // a regular file, replaced whole once its successor is complete
    device,  // a device that can be repositioned (/dev/null): written in place
    stream,  // a pipe, socket or terminal: cannot take a file whose header is completed last
};

// Finds what writing `name` would write: sets `kind` and, for missing and
// regular, `path` to the file to create or replace (the end of a chain of
// links, so that a link stays a link). 1, or 0 with errno set: EISDIR for
// a folder, EACCES for a file that may not be written, EEXIST when a chain
// of links leads nowhere and something appeared at its end meanwhile.
int platformfindtarget(const char* name, PlatformTarget& kind, std::string& path);
// Creates an empty temporary file in the folder of `path`, with the mode
// (and, where the system lets it, the owner) of the regular file `path`
// when `replace` is 1, or the mode a new file gets when 0; records it for
// removal by the signal cleanup. Sets `file` to it, open for binary
// writing, and `tempname` to its name. 1, or 0 with errno set and nothing
// left behind.
int platformcreatetemp(const std::string& path, int replace, std::FILE*& file, std::string& tempname);
// Gives the closed temporary file `tempname` the name `path` in one step,
// replacing what is there, and forgets it for the cleanup. 1, or 0 with
// errno set and `tempname` still there (platformremove() then removes it).
int platformreplace(const std::string& tempname, const std::string& path);
// Removes the temporary file `tempname` and forgets it for the cleanup.
void platformremove(const std::string& tempname);
// Makes the signals (or console events) that end a process remove every
// temporary file still recorded before the process ends as it would have;
// what the starter of the process ignores stays ignored. Once per process.
void platforminstallcleanup();

#endif

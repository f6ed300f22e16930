#ifndef SMFLAT_PLATFORM_H
#define SMFLAT_PLATFORM_H

// What the programs need from the system beyond standard C I/O: how the
// standard streams are set up, how names reach the program, what a name
// leads to. One implementation per system. Names are UTF-8 on every system.

#include <cstdint>
#include <string>
#include <vector>

// A file as the system knows it, whatever name led to it.
struct FileStatus {
    int regular = 0;          // 1 for a regular file
    int folder = 0;           // 1 for a folder
    std::uint64_t device = 0; // the device or volume that holds it
    std::uint64_t file = 0;   // its number there
};

// Prepares the standard streams and hands back the arguments: argv itself
// on POSIX, the wide command line in UTF-8 on Windows. 0 when the program
// cannot run safely (a standard descriptor that cannot be opened).
int startprogram(int& argc, char**& argv);
// The names a source argument stands for, in sorted order: on Windows,
// whose shells leave wildcards to the program, the files that `argument`
// matches when it holds * or ?, none when it matches nothing; otherwise
// the argument itself.
std::vector<std::string> sourcenames(const char* argument);
// 1 with `status` filled when `name` leads to an existing file; 0 with
// errno set.
int filestatus(const char* name, FileStatus& status);

#endif

#ifndef SMFKIT_WINDOWSNAMES_H
#define SMFKIT_WINDOWSNAMES_H

// Windows only: the conversions between the UTF-8 names the code passes
// around and the UTF-16 names of the system's wide calls, and the errno
// value of a system error code, so that messages give the reasons the C
// library gives elsewhere ("No such file or directory").

#include <string>

// `text` as UTF-16 in `wide`; 0 when it is not valid UTF-8.
int widen(const char* text, std::wstring& wide);
// `wide` as UTF-8; invalid UTF-16 becomes U+FFFD.
std::string narrow(const wchar_t* wide);
// The errno value for the system error `code` (a GetLastError() result).
int errnoof(unsigned long code);
// The errno value for the system error `code` of a failed open of `name`,
// as POSIX tells it: EISDIR for a folder, ENOTDIR for a path through a file.
int openerrno(const std::wstring& name, unsigned long code);

#endif

#include "smflat/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "smfkit/windowsnames.h"

namespace {

// The arguments in UTF-8, alive until the process ends.
std::vector<std::string> argumenttexts;
std::vector<char*> argumentpointers;

UINT oldoutputpage = 0;

void restorepage()
{
    SetConsoleOutputCP(oldoutputpage);
}

bool isconsole(DWORD which)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Messages are written in UTF-8. Redirected to a file they stay so; a
// console is switched to UTF-8 while the program runs, so that it shows
// the names (the console turns them into its wide characters), and is
// given back its code page at the end.
void prepareconsole()
{
    if (!isconsole(STD_OUTPUT_HANDLE) && !isconsole(STD_ERROR_HANDLE))
        return;
    oldoutputpage = GetConsoleOutputCP();
    if (oldoutputpage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restorepage);
}

// Where the folder part of `name` ends: after its last slash, backslash or
// drive colon.
std::size_t nameat(const std::wstring& name)
{
    std::size_t at = name.find_last_of(L"\\/:");
    return at == std::wstring::npos ? 0 : at + 1;
}

// Orders names as Windows compares them, letter case aside; equal ones by
// their code units, so that the order is always the same.
bool namebefore(const std::wstring& first, const std::wstring& second)
{
    int order = CompareStringOrdinal(first.c_str(), -1, second.c_str(), -1, TRUE);
    if (order != CSTR_EQUAL)
        return order == CSTR_LESS_THAN;
    return first < second;
}

} // namespace

int startprogram(int& argc, char**& argv)
{
    // Messages are the same bytes as on every system: no "\r" added before
    // each line feed (a console starts the next line at its left either way).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    prepareconsole();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return 1;
    argumenttexts.clear();
    for (int i = 0; i < count; ++i)
        argumenttexts.push_back(narrow(wide[i]));
    LocalFree(wide);
    argumentpointers.clear();
    for (std::string& text : argumenttexts)
        argumentpointers.push_back(&text[0]);
    argumentpointers.push_back(nullptr);
    argc = count;
    argv = argumentpointers.data();
    return 1;
}

std::vector<std::string> sourcenames(const char* argument)
{
    std::wstring pattern;
    if (!widen(argument, pattern) || pattern.find_first_of(L"*?") == std::wstring::npos)
        return {argument};
    std::wstring folder = pattern.substr(0, nameat(pattern));
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            // What a POSIX shell leaves out of * as well.
            if (name == L"." || name == L".." || (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
                continue;
            found.push_back(name);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    std::sort(found.begin(), found.end(), namebefore);
    std::vector<std::string> names;
    for (const std::wstring& name : found)
        names.push_back(narrow((folder + name).c_str()));
    return names;
}

int filestatus(const char* name, FileStatus& status)
{
    std::wstring widename;
    if (!widen(name, widename)) {
        errno = ENOENT;
        return 0;
    }
    // No access asked: the file's identity can be read even while another
    // program holds it open.
    HANDLE handle = CreateFileW(widename.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoof(GetLastError());
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    DWORD type = GetFileType(handle);
    DWORD reason = GetLastError();
    CloseHandle(handle);
    if (!known) {
        // A device such as NUL: no file on a volume, known by name alone.
        if (type == FILE_TYPE_DISK) {
            errno = errnoof(reason);
            return 0;
        }
        status = FileStatus();
        return 1;
    }
    status.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    status.regular = type == FILE_TYPE_DISK && !status.folder ? 1 : 0;
    status.device = info.dwVolumeSerialNumber;
    status.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 1;
}

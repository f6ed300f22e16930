#include "smfkit/platformfile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <list>

#include "smfkit/windowsnames.h"

// Windows' own means: the temporary file is put in place by MoveFileExW,
// and the console's Ctrl-C, Ctrl-Break and close events, which end a
// console program as signals end a POSIX one, remove it.

namespace {

// The temporary files that exist. The console handler runs in a thread of
// its own: it takes the lock for good, since the process ends after it, so
// that nothing is put in place once it has removed the files.
SRWLOCK templock = SRWLOCK_INIT;
std::list<std::wstring> temps;
unsigned long tempcount = 0;

class TempLock {
public:
    TempLock() { AcquireSRWLockExclusive(&templock); }
    ~TempLock() { ReleaseSRWLockExclusive(&templock); }
    TempLock(const TempLock&) = delete;
    TempLock& operator=(const TempLock&) = delete;
};

BOOL WINAPI removetemps(DWORD)
{
    AcquireSRWLockExclusive(&templock);
    // Opened with FILE_SHARE_DELETE, a file still being written goes too.
    for (const std::wstring& name : temps)
        DeleteFileW(name.c_str());
    temps.clear();
    // The next handler, at last the system's, ends the process as it would have.
    return FALSE;
}

void forget(const std::wstring& name)
{
    temps.remove(name);
}

// The folder part of `path` with its slash, backslash or drive colon, or ""
// for the current folder.
std::string folderof(const std::string& path)
{
    std::string::size_type at = path.find_last_of("\\/:");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

const DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

int platformfindtarget(const char* name, PlatformTarget& kind, std::string& path)
{
    std::wstring widename;
    if (!widen(name, widename)) {
        errno = EINVAL;
        return 0;
    }
    path = name;
    HANDLE handle =
        CreateFileW(widename.c_str(), 0, shareall, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD reason = GetLastError();
        if (reason == ERROR_FILE_NOT_FOUND) {
            kind = PlatformTarget::missing;
            return 1;
        }
        errno = openerrno(widename, reason);
        return 0;
    }
    DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (type == FILE_TYPE_PIPE) {
        kind = PlatformTarget::stream;
        return 1;
    }
    if (type == FILE_TYPE_CHAR) {
        // A console cannot take a header completed last; NUL and the like
        // are written in place.
        HANDLE device = CreateFileW(widename.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode;
        bool console = device != INVALID_HANDLE_VALUE && GetConsoleMode(device, &mode);
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
        kind = console ? PlatformTarget::stream : PlatformTarget::device;
        return 1;
    }
    if (!known) {
        errno = EACCES;
        return 0;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return 0;
    }
    // Refused as writing in place would refuse it.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return 0;
    }
    kind = PlatformTarget::regular;
    return 1;
}

int platformcreatetemp(const std::string& path, int /*replace*/, std::FILE*& file, std::string& tempname)
{
    file = nullptr;
    const std::string folder = folderof(path);
    TempLock lock;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate =
            folder + ".smflat-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++tempcount) + ".tmp";
        std::wstring widename;
        if (!widen(candidate.c_str(), widename)) {
            errno = EINVAL;
            return 0;
        }
        // Every kind of sharing, so that the console handler can remove the
        // file while it is being written.
        HANDLE handle =
            CreateFileW(widename.c_str(), GENERIC_WRITE, shareall, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD reason = GetLastError();
            if (reason == ERROR_FILE_EXISTS || reason == ERROR_ALREADY_EXISTS)
                continue;
            errno = errnoof(reason);
            return 0;
        }
        temps.push_back(widename);
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0)
            CloseHandle(handle);
        else if (!(file = _fdopen(fd, "wb")))
            _close(fd);
        if (!file) {
            DeleteFileW(widename.c_str());
            forget(widename);
            errno = EMFILE;
            return 0;
        }
        tempname = candidate;
        return 1;
    }
    errno = EEXIST;
    return 0;
}

int platformreplace(const std::string& tempname, const std::string& path)
{
    std::wstring from;
    std::wstring to;
    if (!widen(tempname.c_str(), from) || !widen(path.c_str(), to)) {
        errno = EINVAL;
        return 0;
    }
    TempLock lock;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = errnoof(GetLastError());
        return 0;
    }
    forget(from);
    return 1;
}

void platformremove(const std::string& tempname)
{
    std::wstring name;
    if (!widen(tempname.c_str(), name))
        return;
    TempLock lock;
    DeleteFileW(name.c_str());
    forget(name);
}

void platforminstallcleanup()
{
    SetConsoleCtrlHandler(removetemps, TRUE);
}

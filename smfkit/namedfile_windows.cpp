#include "smfkit/namedfile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "smfkit/windowsnames.h"

// The file is opened with every kind of sharing, FILE_SHARE_DELETE among
// them, so that as on POSIX an open file can be renamed over or removed:
// a converter's clean-up after Ctrl-C removes a temporary file the writer
// still holds.
std::FILE* openfile(const char* name, const char* mode)
{
    std::wstring widename;
    if (!widen(name, widename)) {
        errno = EINVAL;
        return nullptr;
    }
    bool writing;
    if (std::strcmp(mode, "rb") == 0) {
        writing = false;
    } else if (std::strcmp(mode, "wb") == 0) {
        writing = true;
    } else {
        std::wstring widemode;
        widen(mode, widemode);
        return _wfopen(widename.c_str(), widemode.c_str());
    }
    HANDLE handle = CreateFileW(widename.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = openerrno(widename, GetLastError());
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (writing ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (!file) {
        int reason = errno;
        _close(fd);
        errno = reason;
    }
    return file;
}

// The C library's tmpfile() makes its files in the root of the drive,
// where users may not write and where the names of processes running at
// once can meet: a file of the user's temporary folder instead, removed by
// the system when closed.
std::FILE* opentemporary()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    static unsigned long count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = std::wstring(folder) + L"smfkit-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++count) + L".tmp";
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            errno = errnoof(GetLastError());
            return nullptr;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            errno = EMFILE;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "w+b");
        if (!file)
            _close(fd);
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

long long filelength(std::FILE* file)
{
    long long end = -1;
    if (_fseeki64(file, 0, SEEK_END) == 0)
        end = _ftelli64(file);
    _fseeki64(file, 0, SEEK_SET);
    return end;
}

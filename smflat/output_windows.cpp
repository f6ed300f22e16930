#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "smfkit/windowsnames.h"
#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/output.h"
#include "smflat/platform.h"

// The converter's output in Windows' terms: the temporary file is put in
// place by MoveFileExW, and the console's Ctrl-C, Ctrl-Break and close
// events, which end a console program as signals end a POSIX one, remove it.

namespace {

// Held while the temporary file is created, moved or removed, and by the
// console handler, which runs in a thread of its own, for good: the
// process ends after it, so that nothing is moved into place once the
// handler has removed the temporary file.
SRWLOCK templock = SRWLOCK_INIT;
std::wstring temppath;
bool temparmed = false;
// Where it goes when complete, and the name the user gave for messages.
std::wstring finalpath;
std::string shownname;
unsigned int tempcount = 0;

class TempLock {
public:
    TempLock() { AcquireSRWLockExclusive(&templock); }
    ~TempLock() { ReleaseSRWLockExclusive(&templock); }
    TempLock(const TempLock&) = delete;
    TempLock& operator=(const TempLock&) = delete;
};

BOOL WINAPI removetemp(DWORD)
{
    AcquireSRWLockExclusive(&templock);
    if (temparmed)
        DeleteFileW(temppath.c_str());
    temparmed = false;
    // The next handler, at last the system's, ends the process as it would have.
    return FALSE;
}

enum class Kind { missing, regular, device, stream };

// The length of the folder part of `name`, with its slash, backslash or
// drive colon.
std::size_t folderlength(const std::string& name)
{
    std::size_t at = name.find_last_of("\\/:");
    return at == std::string::npos ? 0 : at + 1;
}

// What the destination `name` is; 0 with errno set when it cannot be known
// or cannot be written.
int findtarget(const std::wstring& name, Kind& kind)
{
    HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD reason = GetLastError();
        if (reason == ERROR_FILE_NOT_FOUND) {
            kind = Kind::missing;
            return 1;
        }
        errno = errnoof(reason);
        return 0;
    }
    DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (type == FILE_TYPE_PIPE) {
        kind = Kind::stream;
        return 1;
    }
    if (type == FILE_TYPE_CHAR) {
        // A console cannot take a header completed after the tracks; NUL and
        // the like are written in place.
        HANDLE device = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD mode;
        kind = device != INVALID_HANDLE_VALUE && GetConsoleMode(device, &mode) ? Kind::stream : Kind::device;
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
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
    kind = Kind::regular;
    return 1;
}

// Creates the temporary file beside `name` and records it; its handle, or
// INVALID_HANDLE_VALUE with errno set.
HANDLE createtemp(const std::string& name)
{
    std::string folder = name.substr(0, folderlength(name));
    TempLock lock;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate =
            folder + ".smflat-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++tempcount) + ".tmp";
        std::wstring widename;
        widen(candidate.c_str(), widename);
        HANDLE handle =
            CreateFileW(widename.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temppath = widename;
            temparmed = true;
            return handle;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = errnoof(GetLastError());
            return INVALID_HANDLE_VALUE;
        }
    }
    errno = EEXIST;
    return INVALID_HANDLE_VALUE;
}

// 1 when the two handles are one file.
int samehandle(HANDLE first, HANDLE second)
{
    BY_HANDLE_FILE_INFORMATION one;
    BY_HANDLE_FILE_INFORMATION two;
    return GetFileInformationByHandle(first, &one) && GetFileInformationByHandle(second, &two) &&
           one.dwVolumeSerialNumber == two.dwVolumeSerialNumber && one.nFileIndexHigh == two.nFileIndexHigh &&
           one.nFileIndexLow == two.nFileIndexLow;
}

void cannotcreate(const char* name, int reason)
{
    report("cannot create %s: %s\n", name, std::strerror(reason));
}

// The writer over `path`, or null after printing why not.
OutputWriter* openwriter(const char* name, const char* path)
{
    OutputWriter* writer = new (std::nothrow) OutputWriter(path);
    if (!writer) {
        report("out of memory\n");
        return nullptr;
    }
    if (!writer->filehandle()) {
        int reason = errno;
        delete writer;
        cannotcreate(name, reason);
        return nullptr;
    }
    return writer;
}

} // namespace

OutputWriter::OutputWriter(const char* name) : MidiWriter(name) {}

void OutputWriter::error(const char* message)
{
    if (!toolarge())
        report("error: %s\n", message);
}

void OutputWriter::warning(const char* message)
{
    reportwarning(message);
}

void installcleanup()
{
    SetConsoleCtrlHandler(removetemp, TRUE);
}

OutputWriter* createoutput(const char* name)
{
    dropoutput();
    shownname = name;
    std::wstring widename;
    Kind kind = Kind::missing;
    if (!widen(name, widename)) {
        cannotcreate(name, EINVAL);
        return nullptr;
    }
    if (!findtarget(widename, kind)) {
        cannotcreate(name, errno);
        return nullptr;
    }
    if (kind == Kind::stream) {
        report("cannot write %s: it is a pipe or a terminal; give a file name\n", name);
        return nullptr;
    }
    if (kind == Kind::device)
        return openwriter(name, name);

    HANDLE made = createtemp(name);
    if (made == INVALID_HANDLE_VALUE) {
        cannotcreate(name, errno);
        return nullptr;
    }
    finalpath = widename;
    OutputWriter* writer = openwriter(name, narrow(temppath.c_str()).c_str());
    // The writer opens the file by its name: it must be the one just made.
    if (writer && !samehandle(made, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(writer->filehandle()))))) {
        delete writer;
        writer = nullptr;
        cannotcreate(name, EEXIST);
    }
    CloseHandle(made);
    if (!writer)
        dropoutput();
    return writer;
}

int finishoutput(MidiWriter* writer)
{
    writer->close();
    if (writer->writefailed()) {
        if (writer->toolarge())
            report("output too large (over 2 GiB)\n");
        dropoutput();
        return 0;
    }
    TempLock lock;
    if (temparmed) {
        if (!MoveFileExW(temppath.c_str(), finalpath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            int reason = errnoof(GetLastError());
            DeleteFileW(temppath.c_str());
            temparmed = false;
            cannotcreate(shownname.c_str(), reason);
            return 0;
        }
        temparmed = false;
    }
    outputmoved = 1;
    return 1;
}

void dropoutput()
{
    TempLock lock;
    if (temparmed)
        DeleteFileW(temppath.c_str());
    temparmed = false;
}

int samefile(const char* first, const char* second)
{
    FileStatus one;
    FileStatus two;
    return filestatus(first, one) && filestatus(second, two) && (one.regular || one.folder) &&
           one.device == two.device && one.file == two.file;
}

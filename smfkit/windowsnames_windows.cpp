/*
 * Converts names between UTF-8 and UTF-16 and turns system error codes into errno values. Both
 * conversions call the system twice, first for the length and then for the text. openerrno() asks
 * the file system about the name where the code alone is ambiguous, and leaves the rest to the
 * table in errnoof().
 */
#include "smfkit/windowsnames.h"

#include <windows.h>

#include <cerrno>

int widen(const char* text, std::wstring& wide)
{
    // The length -1 makes the count include the closing zero, so empty text gives 1 and 0 is left
    // to mean failure; `wide` is then untouched.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0)
        return 0;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return 1;
}

std::string narrow(const wchar_t* wide)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // A failure gives an empty string, the same as an empty name.
    if (length <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length - 1));
    return text;
}

int errnoof(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    default: return EINVAL;
    }
}

// The reason POSIX gives where Windows gives `code`: a folder is one, and
// a path through a plain file leads through no folder.
int openerrno(const std::wstring& name, unsigned long code)
{
    if (code == ERROR_ACCESS_DENIED) {
        DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return EISDIR;
    }
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
        // The nearest parent that exists decides: for a\b.txt\c, a plain file a\b.txt gives
        // ENOTDIR; for a\x\y without a\x, the folder a gives ENOENT.
        std::wstring path = name;
        for (std::size_t at = path.find_last_of(L"\\/"); at != std::wstring::npos && at > 0;
             at = path.find_last_of(L"\\/")) {
            path.resize(at);
            DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES)
                return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENOENT : ENOTDIR;
        }
    }
    // Also reached when no parent was found, which the table makes ENOENT.
    return errnoof(code);
}

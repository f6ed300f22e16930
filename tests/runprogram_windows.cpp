#include <windows.h>

#include <cstdint>
#include <system_error>

#include "tests/runprogram.h"

const bool posixsystem = false;

namespace {

// `arg` quoted as CommandLineToArgvW and the C runtime take it apart.
std::wstring quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// An output file the child inherits.
HANDLE inheritable(const std::filesystem::path& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// Arguments are taken as UTF-8, as the program itself takes them. A path
// that starts at the root of a drive ("/home/...", as the build names its
// files) is given its drive here, since the child runs in another folder,
// possibly on another drive.
ProgramId startprogram(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir, Streams streams, long long filelimit)
{
    if (filelimit >= 0)
        return -1;
    auto widearg = [](const std::string& arg) {
        std::filesystem::path path = std::filesystem::u8path(arg);
        if (path.has_root_directory() && !path.has_root_name())
            return std::filesystem::absolute(path).wstring();
        return path.wstring();
    };
    std::wstring command = quoted(widearg(program));
    for (const std::string& arg : args)
        command += L" " + quoted(widearg(arg));

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    if (streams != Streams::closed) {
        out = inheritable(dir / ".stdout");
        err = streams == Streams::combined ? out : inheritable(dir / ".stderr");
    }
    start.hStdInput = nullptr;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring folder = dir.wstring();
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start,
                                  &process);
    if (out)
        CloseHandle(out);
    if (err && err != out)
        CloseHandle(err);
    if (!started)
        return -1;
    CloseHandle(process.hThread);
    return static_cast<ProgramId>(reinterpret_cast<std::intptr_t>(process.hProcess));
}

RunResult waitprogram(ProgramId id, const std::filesystem::path& dir)
{
    RunResult result;
    if (id != -1) {
        HANDLE process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(id));
        DWORD code = 0;
        if (WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code))
            result.status = static_cast<int>(code);
        CloseHandle(process);
    }
    collectoutput(result, dir);
    return result;
}

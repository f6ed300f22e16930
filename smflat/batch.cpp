#include "smflat/batch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "smfkit/namedfile.h"
#include "smflat/convert.h"
#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/output.h"
#include "smflat/platform.h"
#include "smflat/sourcecheck.h"

namespace {

namespace fs = std::filesystem;

// Copies the format-0 source `srcname` unchanged into `dstname` once it has
// been read through without an error; 1 when done.
int copysource()
{
    if (samefile(srcname, dstname)) {
        report("cannot convert midi to same file\n");
        return 0;
    }
    {
        // The scanner read only the header: a file cut short or garbled
        // further on would reach the player as it is.
        SourceCheck check(srcname);
        if (!check.readmidi())
            return 0;
    }
    std::FILE* source = openfile(srcname, "rb");
    if (!source) {
        std::perror(srcname);
        return 0;
    }
    int done = 0;
    OutputWriter* writer = createoutput(dstname);
    if (writer) {
        // The scanner has read the header: the file is below 2^31 bytes.
        std::fseek(source, 0, SEEK_END);
        long length = std::ftell(source);
        writer->copyfile(source, 0, static_cast<std::int32_t>(length));
        if (std::ferror(source))
            std::perror(srcname);
        else if (writer->midilength() != length)
            reporterror("unexpected end of file");
        else
            done = finishoutput(writer);
        delete writer;
        dropoutput();
    }
    std::fclose(source);
    return done;
}

using FileId = std::pair<std::uint64_t, std::uint64_t>;

// The files the sources name, so that no output replaces a source still to
// be read (or read already, which the user may still want).
std::set<FileId> sourcefiles(const std::vector<std::string>& sources)
{
    std::set<FileId> files;
    FileStatus info;
    for (const std::string& source : sources) {
        if (filestatus(source.c_str(), info))
            files.emplace(info.device, info.file);
    }
    return files;
}

// 1 when `name` is one of `files` but not the file of `source`, which the
// conversion itself refuses as the same file.
int isothersource(const std::set<FileId>& files, const char* name, const char* source)
{
    FileStatus info;
    FileStatus own;
    if (!filestatus(name, info) || !files.count(FileId(info.device, info.file)))
        return 0;
    return !filestatus(source, own) || own.device != info.device || own.file != info.file;
}

enum class Outcome { converted, copied, salvaged, failed };

// Converts srcname into dstname, or copies it there, unless that would
// replace what the run wrote or a source of the run. `name` is the output's
// name below the output folder, recorded in `taken` with the source that
// took it.
Outcome convertsource(const std::string& name, std::map<std::string, std::string>& taken,
                      const std::set<FileId>& sources)
{
    auto earlier = taken.find(name);
    if (earlier != taken.end()) {
        report("same file name as %s: %s is not replaced\n", earlier->second.c_str(), dstname);
        return Outcome::failed;
    }
    taken.emplace(name, srcname);
    if (isothersource(sources, dstname, srcname)) {
        report("%s is another source of this run: not replaced\n", dstname);
        return Outcome::failed;
    }
    if (convert() == 0)
        return Outcome::converted;
    if (sourceformat == 0)
        return copysource() ? Outcome::copied : Outcome::failed;
    return outputmoved ? Outcome::salvaged : Outcome::failed;
}

// What a run does with one name it was given or found in a folder.
struct Entry {
    enum Kind {
        source,     // converted or copied into `output`
        othername,  // a file in a folder without a MIDI file name
        subfolder,  // a folder inside a source folder, without -r
        ownfolder,  // the output folder inside a source folder
        unreadable, // a folder whose listing failed: `why`
        nomatch,    // a pattern the shell did not expand
    };
    Kind kind;
    std::string path;
    std::string output; // below the output folder, for a source
    std::string why;
};

// The name as UTF-8 bytes, which give the order of a folder's entries on
// every system.
std::string utf8(const fs::path& name)
{
    auto text = name.u8string();
    return std::string(text.begin(), text.end());
}

// A path as messages and the converter take it: UTF-8, with the "/" every
// system accepts, so that messages read alike everywhere (on POSIX the
// path's own bytes).
std::string shown(const fs::path& path)
{
    std::string text = utf8(path);
    if (fs::path::preferred_separator == '\\')
        std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool ismidiname(const fs::path& name)
{
    std::string extension = utf8(name.extension());
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const extensions[] = {".mid", ".midi", ".kar", ".rmi", ".smf"};
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](const char* known) { return extension == known; });
}

bool isfolder(const fs::path& path)
{
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

// The sources that walking `dir` gives, in order, into `entries`. `below`
// is dir's place under the output folder, `out` the output folder.
void walkfolder(const fs::path& dir, const fs::path& below, const fs::path& out, bool recursive,
                std::vector<Entry>& entries)
{
    std::vector<std::pair<std::string, fs::directory_entry>> listed;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        listed.emplace_back(utf8(it->path().filename()), *it);
    if (error) {
        entries.push_back({Entry::unreadable, shown(dir), std::string(), error.message()});
        return;
    }
    std::sort(listed.begin(), listed.end(),
              [](const auto& first, const auto& second) { return first.first < second.first; });
    for (const auto& [name, found] : listed) {
        const fs::path path = found.path();
        const fs::path output = below / path.filename();
        std::error_code ignored;
        // A link to a folder is not followed: it could lead back up the tree.
        if (found.is_directory(ignored) && !found.is_symlink(ignored)) {
            if (fs::equivalent(path, out, ignored))
                entries.push_back({Entry::ownfolder, shown(path), std::string(), std::string()});
            else if (recursive)
                walkfolder(path, output, out, recursive, entries);
            else
                entries.push_back({Entry::subfolder, shown(path), std::string(), std::string()});
        } else if (ismidiname(path) && !found.is_directory(ignored)) {
            entries.push_back({Entry::source, shown(path), shown(output), std::string()});
        } else {
            entries.push_back({Entry::othername, shown(path), std::string(), std::string()});
        }
    }
}

// What the run does with each of the names it was given, folders walked.
std::vector<Entry> listsources(char* const* names, int count, const fs::path& out, bool recursive)
{
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        // Where the shell leaves wildcards to the program, a pattern stands
        // for the names it matches; elsewhere for itself.
        std::vector<std::string> matches = sourcenames(names[i]);
        if (matches.empty())
            entries.push_back({Entry::nomatch, names[i], std::string(), std::string()});
        for (const std::string& name : matches) {
            const fs::path path = fs::u8path(name);
            std::error_code ignored;
            if (isfolder(path)) {
                walkfolder(path, fs::path(), out, recursive, entries);
            } else if (name.find_first_of("*?") != std::string::npos &&
                       !fs::exists(fs::symlink_status(path, ignored))) {
                entries.push_back({Entry::nomatch, name, std::string(), std::string()});
            } else {
                entries.push_back({Entry::source, name, shown(path.filename()), std::string()});
            }
        }
    }
    return entries;
}

// Creates the output folder `folder` when it does not exist; 1 when it is a folder now.
int makefolder(const char* folder)
{
    std::error_code error;
    fs::file_status status = fs::status(fs::u8path(folder), error);
    if (fs::is_directory(status))
        return 1;
    if (fs::exists(status)) {
        error = std::make_error_code(std::errc::not_a_directory);
    } else if (fs::create_directories(fs::u8path(folder), error) || (!error && isfolder(fs::u8path(folder)))) {
        std::fprintf(stderr, "created the output folder %s\n", folder);
        return 1;
    }
    std::fprintf(stderr, "cannot write into folder %s: %s\n", folder, error.message().c_str());
    return 0;
}

// Creates the folder of the output `destination` below the output folder; 1 when it is there.
int makeparent(const fs::path& destination)
{
    std::error_code error;
    const fs::path parent = destination.parent_path();
    if (parent.empty() || isfolder(parent))
        return 1;
    fs::create_directories(parent, error);
    if (!error && isfolder(parent))
        return 1;
    report("cannot create folder %s: %s\n", shown(parent).c_str(),
           (error ? error : std::make_error_code(std::errc::not_a_directory)).message().c_str());
    return 0;
}

} // namespace

std::int16_t convertbatch(const char* folder, char* const* names, int count, bool recursive)
{
    if (!makefolder(folder))
        return 1;
    const std::int16_t talk = !quiet;
    const std::int16_t exactmode = exact;
    const std::vector<Entry> entries = listsources(names, count, fs::u8path(folder), recursive);
    std::vector<std::string> sourcelist;
    for (const Entry& entry : entries) {
        if (entry.kind == Entry::source)
            sourcelist.push_back(entry.path);
    }
    std::map<std::string, std::string> taken;
    const std::set<FileId> sources = sourcefiles(sourcelist);
    int converted = 0;
    int copied = 0;
    int skipped = 0;
    int failed = 0;
    for (const Entry& entry : entries) {
        reportname = entry.path.c_str();
        switch (entry.kind) {
        case Entry::source: break;
        case Entry::nomatch:
            reportname = nullptr;
            std::fprintf(stderr, "no file matches %s\n", entry.path.c_str());
            continue;
        case Entry::unreadable:
            report("%s\n", entry.why.c_str());
            ++failed;
            continue;
        case Entry::othername:
        case Entry::subfolder:
        case Entry::ownfolder:
            ++skipped;
            if (talk) {
                report("%s\n", entry.kind == Entry::othername   ? "not a MIDI file name, skipped"
                               : entry.kind == Entry::subfolder ? "folder, skipped (-r converts subfolders)"
                                                                : "the output folder, skipped");
            }
            continue;
        }
        const std::string destination = shown(fs::u8path(folder) / fs::u8path(entry.output));
        // Each file starts from the state of a fresh process; the batch shows no percentages.
        resetglobals();
        quiet = 1;
        exact = exactmode;
        srcname = entry.path.c_str();
        dstname = destination.c_str();
        reportname = entry.path.c_str();

        Outcome outcome = makeparent(destination) ? convertsource(entry.output, taken, sources) : Outcome::failed;
        if (outcome == Outcome::converted)
            ++converted;
        else if (outcome == Outcome::copied)
            ++copied;
        else
            ++failed;
        if (!talk)
            continue;
        switch (outcome) {
        case Outcome::converted: report("converted into %s\n", dstname); break;
        case Outcome::copied: report("already format 0, copied into %s\n", dstname); break;
        case Outcome::salvaged: report("not converted completely, %s holds what was merged\n", dstname); break;
        case Outcome::failed: report("not converted\n"); break;
        }
    }
    resetglobals();
    std::fprintf(stderr, "%d converted, %d copied, %d skipped, %d failed\n", converted, copied, skipped, failed);
    return failed == 0 ? 0 : 1;
}

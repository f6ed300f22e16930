#include "smflat/batch.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "smfkit/namedfile.h"
#include "smflat/convert.h"
#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/output.h"
#include "smflat/platform.h"

namespace {

// Copies the format-0 source `srcname` unchanged into `dstname`; 1 when done.
int copysource()
{
    if (samefile(srcname, dstname)) {
        report("cannot convert midi to same file\n");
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
std::set<FileId> sourcefiles(char* const* sources, int count)
{
    std::set<FileId> files;
    FileStatus info;
    for (int i = 0; i < count; ++i) {
        if (filestatus(sources[i], info))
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
// file name, recorded in `taken` with the source that took it.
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

} // namespace

std::int16_t convertbatch(const char* folder, char* const* sourcelist, int count)
{
    const std::int16_t talk = !quiet;
    const std::int16_t exactmode = exact;
    std::map<std::string, std::string> taken;
    const std::set<FileId> sources = sourcefiles(sourcelist, count);
    int converted = 0;
    int copied = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        // Names are UTF-8 on every system: u8path keeps them so on Windows
        // too. The folder is joined with "/", which every system takes, so
        // that messages name the file alike everywhere.
        std::string name = std::filesystem::u8path(sourcelist[i]).filename().u8string();
        std::string destination = folder;
        if (std::filesystem::u8path(folder).has_filename())
            destination += '/';
        destination += name;
        // Each file starts from the state of a fresh process; the batch shows no percentages.
        resetglobals();
        quiet = 1;
        exact = exactmode;
        srcname = sourcelist[i];
        dstname = destination.c_str();
        reportname = sourcelist[i];

        Outcome outcome = convertsource(name, taken, sources);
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
    std::fprintf(stderr, "%d converted, %d copied, %d failed\n", converted, copied, failed);
    return failed == 0 ? 0 : 1;
}

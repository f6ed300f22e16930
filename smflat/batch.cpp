#include "smflat/batch.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "smflat/convert.h"
#include "smflat/globals.h"
#include "smflat/messages.h"
#include "smflat/output.h"

namespace {

// Copies the format-0 source `srcname` unchanged into `dstname`; 1 when done.
int copysource()
{
    if (samefile(srcname, dstname)) {
        report("cannot convert midi to same file\n");
        return 0;
    }
    std::FILE* source = std::fopen(srcname, "rb");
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

} // namespace

std::int16_t convertbatch(const char* folder, char* const* sources, int count)
{
    const std::int16_t talk = !quiet;
    const std::int16_t exactmode = exact;
    // Output name, the source that took it.
    std::map<std::string, std::string> taken;
    int converted = 0;
    int copied = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        std::string name = std::filesystem::path(sources[i]).filename().string();
        std::string destination = (std::filesystem::path(folder) / name).string();
        // Each file starts from the state of a fresh process; the batch shows no percentages.
        resetglobals();
        quiet = 1;
        exact = exactmode;
        srcname = sources[i];
        dstname = destination.c_str();
        reportname = sources[i];

        auto earlier = taken.find(name);
        if (earlier != taken.end()) {
            report("same file name as %s: %s is not replaced\n", earlier->second.c_str(), dstname);
            ++failed;
            if (talk)
                report("not converted\n");
            continue;
        }
        taken.emplace(name, sources[i]);

        if (convert() == 0) {
            ++converted;
            if (talk)
                report("converted into %s\n", dstname);
        } else if (sourceformat == 0) {
            if (copysource()) {
                ++copied;
                if (talk)
                    report("already format 0, copied into %s\n", dstname);
            } else {
                ++failed;
                if (talk)
                    report("not copied\n");
            }
        } else {
            ++failed;
            if (talk) {
                if (outputmoved)
                    report("not converted completely, %s holds what was merged\n", dstname);
                else
                    report("not converted\n");
            }
        }
    }
    resetglobals();
    std::fprintf(stderr, "%d converted, %d copied, %d failed\n", converted, copied, failed);
    return failed == 0 ? 0 : 1;
}

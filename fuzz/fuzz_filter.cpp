// Filter target: MidiFilter and MergedFilter copy the input into a scratch
// file under several option words, so that every event of every track, in
// file order and in merged order, passes through a writer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "smfkit/mergedfilter.h"
#include "smfkit/midifilter.h"
#include "smfkit/midiwriter.h"

namespace {

// A named scratch file, removed with the object.
class Scratch {
public:
    Scratch()
    {
        std::error_code failed;
        name_ = (std::filesystem::temp_directory_path(failed) / "smfkit-fuzz-XXXXXX").string();
        int fd = mkstemp(&name_[0]);
        if (fd < 0)
            name_.clear();
        else
            ::close(fd);
    }
    ~Scratch()
    {
        if (!name_.empty())
            std::remove(name_.c_str());
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const char* name() const { return name_.c_str(); }
    bool ok() const { return !name_.empty(); }

private:
    std::string name_;
};

// Reports are not the target's concern.
template <class Filter>
class Quiet : public Filter {
public:
    using Filter::Filter;
    void error(const char*) override {}
    void warning(const char*) override {}
};

template <class Filter>
void copy(const char* source, const char* destination, std::uint16_t options)
{
    MidiWriter writer(destination);
    Quiet<Filter> filter(source, &writer);
    filter.options_ = options;
    filter.channelmap_[1] = -1;
    filter.channelmap_[2] = 9;
    filter.readmidi();
    writer.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Scratch source;
    Scratch destination;
    if (!source.ok() || !destination.ok())
        return 0;
    if (std::FILE* file = std::fopen(source.name(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    static const std::uint16_t optionwords[] = {0x000D, 0x0000, 0x0400, 0x07FD};
    for (std::uint16_t options : optionwords) {
        copy<MidiFilter>(source.name(), destination.name(), options);
        copy<MergedFilter>(source.name(), destination.name(), options);
    }
    return 0;
}

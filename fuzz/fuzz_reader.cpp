// Reader target: the whole-file reading under several option words and both
// read modes, then the converter's way of driving a reader event by event.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/toucher.h"

namespace {

std::FILE* memoryfile(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::tmpfile();
    if (file && size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

void drivelikecopier(std::FILE* file)
{
    Toucher scanner(file, MidiStream::readmode, scanneroptions);
    if (!scanner.readheader())
        return;
    // Walk the chunks the way the scanner does, then read each track event
    // by event as a copier would, with its own window on the same file.
    std::int32_t pos = scanner.midipos();
    for (int track = 0; track < 4 && !scanner.failed_; ++track) {
        scanner.seek(pos);
        if (scanner.readlong() != 0x4D54726B)
            return;
        std::uint32_t length = scanner.readlong();
        std::int32_t start = scanner.midipos();
        std::int64_t end64 = static_cast<std::int64_t>(start) + length;
        std::int32_t end = end64 > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(end64);

        Toucher copier(file, MidiStream::readmode, copieroptions);
        copier.tracknumber_ = static_cast<std::int16_t>(track);
        copier.seek(start);
        for (int events = 0; events < 100000 && copier.midipos() < end; ++events) {
            copier.readvarlen();
            std::int32_t at = copier.midipos();
            if (at >= end)
                break;
            if (at + 3 <= end)
                copier.readbytes(3);
            copier.seek(at);
            if (!copier.readevent(end))
                break;
        }
        if (end64 > INT32_MAX)
            return;
        pos = end;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = memoryfile(data, size);
    if (!file)
        return 0;
    // Everything but optskipevents, which would parse no event.
    const std::uint16_t allbits = MidiReader::optcontrolchange | MidiReader::optgenericmeta | MidiReader::optnoresets |
                                  MidiReader::optrawnotes | MidiReader::optrawkeypressure | MidiReader::optrawcontrol |
                                  MidiReader::optrawprogram | MidiReader::optrawchannelpressure |
                                  MidiReader::optrawpitchbend | MidiReader::optraw;
    static const std::uint16_t optionwords[] = {
        0, MidiReader::optcontrolchange, MidiReader::optgenericmeta, MidiReader::optraw, copieroptions, allbits};
    for (std::uint16_t options : optionwords) {
        Toucher reader(file, MidiStream::readmode, options);
        reader.readmidi();
    }
    {
        Toucher whole(file, MidiStream::loadmode, 0);
        whole.readmidi();
    }
    drivelikecopier(file);
    std::fclose(file);
    return 0;
}

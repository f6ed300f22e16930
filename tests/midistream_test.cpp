#include <gtest/gtest.h>

#include "smfkit/midistream.h"

TEST(MidiStream, NoNameNoFileAttachesNothing)
{
    MidiStream stream(nullptr, nullptr, 0);
    EXPECT_EQ(stream.filehandle(), nullptr);
    EXPECT_EQ(stream.bufsize(), 16);
    EXPECT_EQ(stream.midilength(), 0);
}

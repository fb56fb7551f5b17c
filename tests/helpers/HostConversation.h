#pragma once

// What a host says to the virtual controller and what it must hear back, over whichever
// transport the test's host speaks (a socket on Linux, a named pipe on Windows).

#include "helpers/HostReports.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace brevane::test::host
{

/** A 240 x 240 picture in the controller's format. */
inline Bytes smallJpeg()
{
    juce::Image image (juce::Image::RGB, 240, 240, true);
    image.clear (image.getBounds(), juce::Colours::teal);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    const auto* bytes = static_cast<const std::uint8_t*> (out.getData());
    return Bytes (bytes, bytes + out.getDataSize());
}

/** Transfers a picture through @p host and deletes it again, checking every answer and what the
    controller keeps in @p pictureFile. @p host writes a report (true when taken) and reads the
    next message. */
template <typename Host>
void transferThenDelete (Host& host, const juce::File& pictureFile)
{
    const auto picture = smallJpeg();
    const auto reports = transferReports (picture);
    ASSERT_TRUE (host.write (reports[0]));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (host.read(), report ({0, 0xD8})) << "acknowledgement " << i + 1;
    for (std::size_t i = 1; i < reports.size(); ++i)
        ASSERT_TRUE (host.write (reports[i]));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (host.read(), report ({0, 0xDC})) << "result " << i + 1;

    juce::MemoryBlock kept;
    ASSERT_TRUE (pictureFile.loadFileAsData (kept));
    EXPECT_EQ (kept, juce::MemoryBlock (picture.data(), picture.size()));

    ASSERT_TRUE (host.write (report ({0, 0xD0, 0})));
    EXPECT_EQ (host.read(), report ({0, 0xD8}));
    EXPECT_EQ (host.read(), report ({0, 0xD8}));
    ASSERT_TRUE (host.write (report ({0, 0xD7})));
    EXPECT_EQ (host.read(), report ({0, 0xDE}));
    EXPECT_EQ (host.read(), report ({0, 0xDE}));
    EXPECT_FALSE (pictureFile.exists());
}

} // namespace brevane::test::host

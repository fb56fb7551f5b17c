/*
 * Checks which image files are accepted by name and by size. One table of paths fixes how the
 * extension is cut from a path and whether it is supported. A second table puts a file of an exact
 * size on disk and asks the loader about it. Refused files are then loaded as well, so the early
 * size check and the outcome of a real load have to agree.
 */
#include "image/acceptance/FileAcceptance.h"
#include "image/load/ImageLoader.h"
#include "image/load/PictureLoad.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brevane
{
namespace
{
struct ExtensionCase
{
    const char* path;
    const char* extension;
    bool supported;
};

void PrintTo (const ExtensionCase& c, std::ostream* out)
{
    *out << '"' << c.path << '"';
}

class ExtensionRule : public testing::TestWithParam<ExtensionCase>
{
};

TEST_P (ExtensionRule, ExtensionIsTheLowerCasedTextAfterTheLastDotOfTheWholePath)
{
    const auto& c = GetParam();
    EXPECT_EQ (fileExtensionOf (c.path), juce::String (c.extension));
    EXPECT_EQ (isSupportedImageFile (c.path), c.supported);
}

// The last dot is searched in the whole path, not in the file name: /home/u/pics.old/readme gives
// old/readme, which is not supported. A trailing dot gives an empty extension, and a trailing
// space stays part of it, so "jpg " is refused.
INSTANTIATE_TEST_SUITE_P (Paths, ExtensionRule,
                          testing::Values (ExtensionCase{"/home/u/Photo.JPG", "jpg", true},
                                           ExtensionCase{"/home/u/b.JpEg", "jpeg", true},
                                           ExtensionCase{"/home/u/archive.tar.png", "png", true},
                                           ExtensionCase{"/home/u/anim.gif", "gif", true},
                                           ExtensionCase{"/home/u/scan.BMP", "bmp", true},
                                           ExtensionCase{"/home/u/readme", "", false},
                                           ExtensionCase{"/home/u/pics.old/readme", "old/readme",
                                                         false},
                                           ExtensionCase{"/home/u/pics.old/photo.jpg", "jpg", true},
                                           ExtensionCase{"/home/u/trailing.", "", false},
                                           ExtensionCase{"/home/u/photo.tiff", "tiff", false},
                                           ExtensionCase{"/home/u/photo.jpg ", "jpg ", false}));

TEST (SupportedExtensions, AreTheFiveKindsInTheirOrder)
{
    EXPECT_EQ (supportedExtensions(), juce::StringArray ({"jpg", "jpeg", "png", "gif", "bmp"}));
}

//==============================================================================
struct SizeCase
{
    const char* extension;
    juce::int64 size;
    bool acceptable;
};

void PrintTo (const SizeCase& c, std::ostream* out)
{
    *out << c.extension << ' ' << c.size << " bytes";
}

class SizeLimit : public testing::TestWithParam<SizeCase>
{
protected:
    juce::TemporaryFile folder;

    // TemporaryFile only picks a free path; the directory has to exist before the test can create
    // its picture in it.
    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

// Sparse files: the size is real, the disk blocks are not.
TEST_P (SizeLimit, FileIsAcceptedUpToTheLimitOfItsExtension)
{
    const auto& c = GetParam();
    const auto file = folder.getFile().getChildFile (juce::String ("picture.") + c.extension);
    ASSERT_TRUE (file.create());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), static_cast<off_t> (c.size)), 0);

    ImageLoader loader;
    EXPECT_EQ (loader.isFileSizeAcceptable (file.getFullPathName()), c.acceptable);
    // Only refused sizes are loaded: the accepted files hold nothing but zero bytes, so loading
    // them would say nothing about the limit.
    if (!c.acceptable)
    {
        // A name the tool does not take is refused for its kind before its size counts.
        EXPECT_EQ (loadPictureFile (loader, file.getFullPathName(), {}).outcome,
                   isSupportedImageFile (file.getFullPathName()) ? LoadOutcome::tooLarge
                                                                 : LoadOutcome::unsupportedFormat);
    }
}

// Each limit is tested at its last accepted byte and one past it, such as 7340032 and 7340033 for
// gif. The png row of 7340033 shows that the gif limit is not applied to png; tif is refused even
// at 0 bytes.
INSTANTIATE_TEST_SUITE_P (
    Boundaries, SizeLimit,
    testing::Values (SizeCase{"bmp", 536870912, true}, SizeCase{"bmp", 536870913, false},
                     SizeCase{"jpg", 104857600, true}, SizeCase{"jpg", 104857601, false},
                     SizeCase{"jpeg", 104857600, true}, SizeCase{"JPEG", 104857601, false},
                     SizeCase{"png", 67108864, true}, SizeCase{"png", 67108865, false},
                     SizeCase{"png", 7340033, true}, SizeCase{"gif", 7340032, true},
                     SizeCase{"gif", 7340033, false}, SizeCase{"tif", 0, false}));

TEST (SizeLimit, UnreadableSizeCountsAsZero)
{
    ImageLoader loader;
    // Zero is below the gif limit, so a missing file passes. A true result here does not mean that
    // the file can be read.
    EXPECT_TRUE (loader.isFileSizeAcceptable ("/nonexistent/folder/picture.gif"));
}

} // namespace
} // namespace brevane

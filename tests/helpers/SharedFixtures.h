#pragma once

// Public test pictures made by others live beside the repository, never in it. The build
// setting BREVANE_SHARED_FIXTURES names their folder; without it the tests that need them skip
// and say what they would have checked.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace brevane::test
{

/** The folder of the shared fixtures, or a default (nonexistent) file when it is not set up. */
inline juce::File sharedFixtures()
{
    const juce::String folder (BREVANE_SHARED_FIXTURES);
    if (folder.isEmpty() || !juce::File::isAbsolutePath (folder))
        return {};
    const juce::File file (folder);
    return file.isDirectory() ? file : juce::File();
}

/** A file under the shared fixtures, by its path relative to their folder. */
inline juce::File sharedFixture (const juce::String& relativePath)
{
    const auto folder = sharedFixtures();
    return folder == juce::File() ? juce::File() : folder.getChildFile (relativePath);
}

} // namespace brevane::test

/** Skips the current test, saying what it would have checked, when the shared fixtures (or the
    @p relativeFolder within them) are not there. */
#define BREVANE_REQUIRE_SHARED_FIXTURES(relativeFolder, whatItChecks)                              \
    do                                                                                             \
    {                                                                                              \
        if (!::brevane::test::sharedFixture (relativeFolder).isDirectory())                        \
            GTEST_SKIP() << "no shared fixtures (" relativeFolder ") under the build setting "     \
                            "BREVANE_SHARED_FIXTURES: would have checked that " whatItChecks;      \
    } while (false)

#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace brevane::sim
{

/** The controller's memory that survives a restart: picture.jpg and last-operation.txt in its
    state folder. Every file is replaced whole (written aside, then renamed), so a crash leaves
    either the old or the new one. PictureStore.cpp holds what every system shares, and
    linux/PictureFiles.cpp or windows/PictureFiles.cpp the files themselves. */
class PictureStore final
{
public:
    /** The folder used without --state-dir: on Linux $XDG_STATE_HOME/tarvik-sim when that is an
        absolute path, else ~/.local/state/tarvik-sim; on Windows %LOCALAPPDATA%\tarvik-sim. */
    static std::string defaultFolder();

    explicit PictureStore (std::string folderPath);

    /** Creates the folder (and its parents) when missing, for this user only.
        @return an empty string on success, else what went wrong. */
    std::string prepare() const;

    const std::string& folder() const noexcept { return folderPath; }
    std::string picturePath() const;

    /** Reads the stored picture. @return its bytes, empty when there is none; @p problem gets
        why a file that exists could not be taken (unreadable, too large). */
    juce::MemoryBlock load (std::string& problem) const;

    /** Replaces the stored picture with @p jpeg. @return an empty string, or what failed. */
    std::string save (const juce::MemoryBlock& jpeg) const;

    /** Removes the stored picture; none stored counts as done. @return as save. */
    std::string remove() const;

    /** Notes @p line (with the time) as the last operation, replacing the previous note.
        Failure is ignored: the note is a convenience for the user. */
    void noteOperation (const std::string& line) const;

private:
    static constexpr const char* pictureName = "picture.jpg";
    static constexpr const char* noteName = "last-operation.txt";
    static const char separator; // between the folder and a file's name

    std::string replaceFile (const std::string& name, const void* data, std::size_t size) const;

    std::string folderPath;
};

} // namespace brevane::sim

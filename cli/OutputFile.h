#pragma once

#include <cstddef>
#include <string>

// Where the image commands put their result (-o OUT), each system its own way
// (linux/OutputFile.cpp, windows/OutputFile.cpp). Paths are UTF-8.
namespace brevane::cli
{

/** Puts @p size bytes at @p path so that a failure never loses what was there: into a new file
    beside it, flushed to the disk, then in its place, its permissions kept; through symbolic
    links to the file they lead to; straight into a device, FIFO or terminal, which is never
    replaced. Returns an empty string on success, else the system's reason, with @p path as it
    was (the new file removed). A folder is refused. */
std::string writeOutputFile (const std::string& path, const void* data, std::size_t size);

/** Writes @p size bytes to standard output, unchanged (no line-end translation). Returns an
    empty string on success, else the system's reason. */
std::string writeStandardOutput (const void* data, std::size_t size);

/** True when standard output is a terminal. */
bool standardOutputIsTerminal();

/** True when @p a and @p b are one and the same existing file, whatever the paths say (links,
    another spelling, a second hard link). */
bool sameFile (const std::string& a, const std::string& b);

} // namespace brevane::cli

// Stands in for libFuzzer's driver in ordinary builds: runs every file named on the command
// line, or found in a folder named there, through the harness once, so that seed corpora and
// saved findings run as plain tests under any compiler and sanitizer.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{

bool replay (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    if (!in)
    {
        std::fprintf (stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (in)),
                                           std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (bytes.data(), bytes.size());
    return true;
}

} // namespace

/** Returns 0 when at least one input ran and every path could be read; a finding aborts. */
int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::size_t count = 0;
    bool ok = true;

    for (int i = 1; i < argc; ++i)
    {
        const fs::path path (argv[i]);
        std::error_code error;
        if (fs::is_directory (path, error))
        {
            for (const auto& item : fs::recursive_directory_iterator (path, error))
                if (item.is_regular_file())
                {
                    ok = replay (item.path()) && ok;
                    ++count;
                }
        }
        else
        {
            ok = replay (path) && ok;
            ++count;
        }
        if (error)
        {
            std::fprintf (stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
            ok = false;
        }
    }

    std::printf ("replayed %zu inputs\n", count);
    return ok && count > 0 ? 0 : 1;
}

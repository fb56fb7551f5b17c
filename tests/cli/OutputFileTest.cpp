// brevane-cli convert -o OUT against each kind of thing that can be at OUT, and what is left
// there afterwards: a user's file is never lost, a failure is never a success, and nothing but a
// regular file is ever replaced.
#include "helpers/CliRun.h"
#include "helpers/Process.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brevane
{
namespace
{
namespace fs = std::filesystem;

const std::vector<char> oldBytes{'o', 'l', 'd', '\n'};

void writeBytes (const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream (path, std::ios::binary)
        .write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

mode_t modeOf (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 ? info.st_mode : 0;
}

/** What a case works in: a folder with the input picture, and the device picture that convert
    makes of it, for comparing. */
class OutputFolder
{
public:
    OutputFolder()
    {
        const auto png = test::pngBytes (test::quadrantPicture (30, 20));
        writeBytes (input(), {static_cast<const char*> (png.getData()),
                              static_cast<const char*> (png.getData()) + png.getSize()});
        // Reachable by the unprivileged user of the no-right cases.
        ::chmod (scratch.path().c_str(), 0755);
        ::chmod (input().c_str(), 0644);
        const auto reference = at ("reference.jpg");
        test::runCli (scratch.path(), {"convert", input(), "-o", reference});
        converted = test::fileBytes (reference);
        fs::remove (reference);
    }

    std::string at (const std::string& name) const { return scratch.path() + "/" + name; }
    std::string input() const { return at ("input.png"); }

    std::vector<char> converted;

private:
    test::TemporaryFolder scratch;
};

/** One thing at OUT: made by prepare (which gives OUT, or skips), then convert is run (by run,
    as the case needs), then what is left is checked. */
struct OutputRow
{
    const char* name;
    std::function<std::string (OutputFolder&)> prepare;
    int status;
    const char* reason; // after "brevane-cli: cannot write OUT: "; null when nothing is said
    std::function<void (OutputFolder&, const std::string& out)> left;
};

void PrintTo (const OutputRow& row, std::ostream* os)
{
    *os << row.name;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

/** convert run as a user with no right to write the folder: nobody, when the test is root
    (who may write anything), else the test's own user with the folder made read-only. */
test::CliRun convertWithoutRights (OutputFolder& folder, const std::string& out)
{
    if (!isRoot())
    {
        ::chmod (fs::path (out).parent_path().c_str(), 0555);
        return test::runCli (folder.at ("."), {"convert", folder.input(), "-o", out});
    }
    return test::runToEnd ({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                            "--clear-groups", "--", BREVANE_CLI_PATH, "convert", folder.input(),
                            "-o", out},
                           {{"KELHIDCOM_DEVICE_DIR", folder.at ("devices")}});
}

class OutputCases : public testing::TestWithParam<OutputRow>
{
};

TEST_P (OutputCases, LeaveOutAsTheyShould)
{
    const auto& row = GetParam();
    OutputFolder folder;
    ASSERT_FALSE (folder.converted.empty());
    const auto out = row.prepare (folder);
    if (out.empty())
        GTEST_SKIP() << "needs root to make a device node";

    test::CliRun run;
    std::vector<char> readFromFifo;
    if (std::string (row.name).find ("NoRight") != std::string::npos)
    {
        run = convertWithoutRights (folder, out);
    }
    else if (S_ISFIFO (modeOf (out)))
    {
        // The reader the program writes to, until the writer closes.
        std::thread reader ([&] { readFromFifo = test::fileBytes (out); });
        run = test::runCli (folder.at ("."), {"convert", folder.input(), "-o", out});
        reader.join();
    }
    else
    {
        run = test::runCli (folder.at ("."), {"convert", folder.input(), "-o", out});
    }

    EXPECT_EQ (run.status, row.status) << run.err;
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (run.err, row.reason == nullptr
                            ? ""
                            : "brevane-cli: cannot write " + out + ": " + row.reason + "\n");
    if (S_ISFIFO (modeOf (out)))
        EXPECT_EQ (readFromFifo, folder.converted);
    row.left (folder, out);

    // No new file is left behind, whatever happened.
    const auto outFolder = fs::path (out).parent_path();
    for (const auto& entry : fs::directory_iterator (fs::exists (outFolder) ? outFolder : "."))
        EXPECT_EQ (entry.path().filename().string().rfind (".brevane-cli-", 0), std::string::npos)
            << entry.path();
}

/** The file at @p path holds the device picture, with the permission bits @p mode. */
void holdsPicture (OutputFolder& folder, const std::string& path, mode_t mode)
{
    EXPECT_EQ (test::fileBytes (path), folder.converted);
    EXPECT_TRUE (S_ISREG (modeOf (path)));
    EXPECT_EQ (modeOf (path) & 07777, mode) << std::oct << modeOf (path);
}

INSTANTIATE_TEST_SUITE_P (
    Outputs, OutputCases,
    testing::Values (
        OutputRow{"Absent", [] (OutputFolder& f) { return f.at ("new.jpg"); }, 0, nullptr,
                  [] (OutputFolder& f, const std::string& out)
                  {
                      const auto mask = ::umask (0);
                      ::umask (mask);
                      holdsPicture (f, out, 0666 & ~mask);
                  }},
        OutputRow{"ExistingFileKeepsItsMode",
                  [] (OutputFolder& f)
                  {
                      writeBytes (f.at ("old.jpg"), oldBytes);
                      ::chmod (f.at ("old.jpg").c_str(), 0600);
                      return f.at ("old.jpg");
                  },
                  0, nullptr,
                  [] (OutputFolder& f, const std::string& out) { holdsPicture (f, out, 0600); }},
        OutputRow{"SymbolicLinkLeadsToTheFileReplaced",
                  [] (OutputFolder& f)
                  {
                      fs::create_directory (f.at ("real"));
                      writeBytes (f.at ("real/old.jpg"), oldBytes);
                      ::chmod (f.at ("real/old.jpg").c_str(), 0640);
                      fs::create_symlink ("real/old.jpg", f.at ("link.jpg"));
                      return f.at ("link.jpg");
                  },
                  0, nullptr,
                  [] (OutputFolder& f, const std::string& out)
                  {
                      EXPECT_TRUE (S_ISLNK (modeOf (out)));
                      EXPECT_EQ (fs::read_symlink (out), "real/old.jpg");
                      holdsPicture (f, f.at ("real/old.jpg"), 0640);
                  }},
        OutputRow{"LinkToNothingYetMakesItsTarget",
                  [] (OutputFolder& f)
                  {
                      fs::create_symlink ("made.jpg", f.at ("link.jpg"));
                      return f.at ("link.jpg");
                  },
                  0, nullptr,
                  [] (OutputFolder& f, const std::string& out)
                  {
                      EXPECT_TRUE (S_ISLNK (modeOf (out)));
                      EXPECT_EQ (test::fileBytes (f.at ("made.jpg")), f.converted);
                  }},
        OutputRow{"LinkLoop",
                  [] (OutputFolder& f)
                  {
                      fs::create_symlink ("b.jpg", f.at ("a.jpg"));
                      fs::create_symlink ("a.jpg", f.at ("b.jpg"));
                      return f.at ("a.jpg");
                  },
                  4, "Too many levels of symbolic links",
                  [] (OutputFolder&, const std::string& out)
                  { EXPECT_EQ (fs::read_symlink (out), "b.jpg"); }},
        OutputRow{"CharacterDeviceIsWrittenInto",
                  [] (OutputFolder& f) -> std::string
                  {
                      // Its own node for the null device, never a system path.
                      if (::mknod (f.at ("null").c_str(), S_IFCHR | 0666, makedev (1, 3)) != 0)
                          return {};
                      return f.at ("null");
                  },
                  0, nullptr,
                  [] (OutputFolder&, const std::string& out)
                  {
                      struct stat info
                      {
                      };
                      ASSERT_EQ (::lstat (out.c_str(), &info), 0);
                      EXPECT_TRUE (S_ISCHR (info.st_mode));
                      EXPECT_EQ (info.st_rdev, makedev (1, 3));
                  }},
        OutputRow{"FullDeviceFailsAndStaysADevice",
                  [] (OutputFolder& f) -> std::string
                  {
                      if (::mknod (f.at ("full").c_str(), S_IFCHR | 0666, makedev (1, 7)) != 0)
                          return {};
                      return f.at ("full");
                  },
                  4, "No space left on device",
                  [] (OutputFolder&, const std::string& out)
                  { EXPECT_TRUE (S_ISCHR (modeOf (out))); }},
        OutputRow{"FifoIsWrittenInto",
                  [] (OutputFolder& f)
                  {
                      ::mkfifo (f.at ("fifo").c_str(), 0600);
                      return f.at ("fifo");
                  },
                  0, nullptr,
                  [] (OutputFolder&, const std::string& out)
                  { EXPECT_TRUE (S_ISFIFO (modeOf (out))); }},
        OutputRow{"FolderIsRefused",
                  [] (OutputFolder& f)
                  {
                      fs::create_directory (f.at ("folder"));
                      return f.at ("folder");
                  },
                  4, "Is a directory",
                  [] (OutputFolder&, const std::string& out)
                  {
                      EXPECT_TRUE (fs::is_directory (out));
                      EXPECT_TRUE (fs::is_empty (out));
                  }},
        OutputRow{"MissingFolder", [] (OutputFolder& f) { return f.at ("nowhere/out.jpg"); }, 4,
                  "No such file or directory",
                  [] (OutputFolder& f, const std::string&)
                  { EXPECT_FALSE (fs::exists (f.at ("nowhere"))); }},
        OutputRow{"NoRightToWriteTheFolder",
                  [] (OutputFolder& f)
                  {
                      fs::create_directory (f.at ("closed"));
                      ::chmod (f.at ("closed").c_str(), 0755);
                      writeBytes (f.at ("closed/old.jpg"), oldBytes);
                      return f.at ("closed/old.jpg");
                  },
                  4, "Permission denied",
                  [] (OutputFolder&, const std::string& out)
                  { EXPECT_EQ (test::fileBytes (out), oldBytes); }},
        OutputRow{"NoRightToWriteTheFileInAnOpenFolder",
                  [] (OutputFolder& f)
                  {
                      // Another user's read-only file, in a folder everyone may write.
                      fs::create_directory (f.at ("open"));
                      ::chmod (f.at ("open").c_str(), 0777);
                      writeBytes (f.at ("open/old.jpg"), oldBytes);
                      ::chmod (f.at ("open/old.jpg").c_str(), 0444);
                      return f.at ("open/old.jpg");
                  },
                  4, "Permission denied",
                  [] (OutputFolder&, const std::string& out)
                  {
                      EXPECT_EQ (test::fileBytes (out), oldBytes);
                      EXPECT_EQ (modeOf (out) & 07777, 0444u);
                  }}),
    [] (const auto& row) { return std::string (row.param.name); });

// The input file is refused as OUT by whatever path names it, before anything is written.
TEST (OutputFile, TheInputFileByAnotherPathIsRefused)
{
    OutputFolder folder;
    const auto original = test::fileBytes (folder.input());
    fs::create_hard_link (folder.input(), folder.at ("second-name.png"));
    fs::create_symlink ("input.png", folder.at ("link.png"));
    for (const auto& out :
         {folder.at ("second-name.png"), folder.at ("link.png"), folder.at ("./sub/../input.png")})
    {
        SCOPED_TRACE (out);
        fs::create_directory (folder.at ("sub"));
        const auto run = test::runCli (folder.at ("."), {"convert", folder.input(), "-o", out});
        EXPECT_EQ (run.status, 2);
        EXPECT_EQ (run.err, "brevane-cli: " + out + " is the input file; choose another name\n");
        EXPECT_EQ (test::fileBytes (folder.input()), original);
    }
}

// -o - on a terminal would put the picture's bytes on the screen: refused, as a usage error.
TEST (OutputFile, StandardOutputOnATerminalIsRefused)
{
    OutputFolder folder;
    const auto command = std::string (BREVANE_CLI_PATH) + " convert '" + folder.input() + "' -o -";
    const auto run = test::runToEnd ({"/usr/bin/script", "-qec", command, "/dev/null"},
                                     {{"KELHIDCOM_DEVICE_DIR", folder.at ("devices")}});
    EXPECT_EQ (run.status, 2);
    EXPECT_NE (run.out.find ("brevane-cli: convert: -o - would write the picture to the terminal"),
               std::string::npos)
        << run.out;
}

// A full file system, in a tmpfs of its own that only the child's mount namespace sees: the old
// file is left whole and the new one removed.
TEST (OutputFile, AFullFileSystemLeavesTheOldFileWhole)
{
    OutputFolder folder;
    const auto disk = folder.at ("disk");
    fs::create_directory (disk);
    const auto script =
        "mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 77\n"
        "head -c 14000 /dev/urandom >\"$1/old.jpg\" && cp \"$1/old.jpg\" \"$1.before\"\n"
        "\"$2\" convert \"$3\" -o \"$1/old.jpg\"\n"
        "echo \"status $?\"\n"
        "cmp -s \"$1/old.jpg\" \"$1.before\" && echo kept\n"
        "ls -A \"$1\"\n";
    const auto run = test::runToEnd ({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "full",
                                      disk, BREVANE_CLI_PATH, folder.input()},
                                     {{"KELHIDCOM_DEVICE_DIR", folder.at ("devices")}});
    if (run.status == 77 || run.status == 1)
        GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace of its own here: " << run.err;
    EXPECT_GT (folder.converted.size(), 2000u) << "the picture would fit into what is left";
    EXPECT_EQ (run.out, "status 4\nkept\nold.jpg\n");
    EXPECT_EQ (run.err,
               "brevane-cli: cannot write " + disk + "/old.jpg: No space left on device\n");
}

} // namespace
} // namespace brevane

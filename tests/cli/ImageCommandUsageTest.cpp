// brevane-cli convert, preview and decode, run as processes: how each takes its arguments, the
// exit status it ends with and what it says, for every way of calling it.
#include "helpers/CliRun.h"
#include "helpers/Process.h"
#include "image/PictureTestSupport.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brevane
{
namespace
{
/** One way of calling an image command. In args and err, {name} stands for a file of the
    scratch folder: good.png (a 30 x 20 picture), picture.txt, words.png (text), big.gif
    (7 MiB and a byte, sparse), missing.png (absent), out and out2 (outputs), nowhere/out (an
    output in a folder that does not exist), and sub/ (an empty folder). */
struct UsageRow
{
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;        // what it says on standard error; for status 2 what is wrong
    const char* decodeLine; // what decode prints on standard output (the others print nothing)
    bool writesOut;
    bool errStartsWith = false; // err is how it begins: the system's reason follows
};

void PrintTo (const UsageRow& row, std::ostream* out)
{
    *out << row.name;
}

/** @p text with each {name} replaced by the path of that file in @p folder. */
std::string withFiles (std::string text, const std::string& folder)
{
    for (auto at = text.find ('{'); at != std::string::npos; at = text.find ('{', at))
    {
        const auto end = text.find ('}', at);
        const auto path = folder + "/" + text.substr (at + 1, end - at - 1);
        text.replace (at, end - at + 1, path);
        at += path.size();
    }
    return text;
}

void writeFile (const std::string& path, const juce::MemoryBlock& bytes)
{
    std::ofstream (path, std::ios::binary)
        .write (static_cast<const char*> (bytes.getData()),
                static_cast<std::streamsize> (bytes.getSize()));
}

class ImageCommandUsage : public testing::TestWithParam<UsageRow>
{
protected:
    void SetUp() override
    {
        writeFile (file ("good.png"), test::pngBytes (test::quadrantPicture (30, 20)));
        writeFile (file ("picture.txt"), test::pngBytes (test::quadrantPicture (30, 20)));
        writeFile (file ("words.png"), {"just some words, not a picture\n", 31});
        std::ofstream (file ("big.gif")).close();
        std::filesystem::resize_file (file ("big.gif"), 7 * 1024 * 1024 + 1);
        std::filesystem::create_directory (file ("sub"));
    }

    std::string file (const std::string& name) const { return scratch.path() + "/" + name; }

    test::TemporaryFolder scratch;
};

TEST_P (ImageCommandUsage, EndsWithItsStatusAndSaysWhy)
{
    const auto& row = GetParam();
    for (const auto& command : test::imageCommands())
    {
        SCOPED_TRACE (command);
        std::filesystem::remove (file ("out"));
        std::vector<std::string> args{command};
        for (const auto& arg : row.args)
            args.push_back (withFiles (arg, scratch.path()));

        const auto run = test::runCli (scratch.path(), args);
        EXPECT_EQ (run.status, row.status) << run.err;
        const auto said = withFiles (row.err, scratch.path());
        if (row.status == 2 && row.err.rfind ("brevane-cli: ", 0) != 0)
        {
            // What is wrong, then the command's usage line.
            EXPECT_EQ (run.err.rfind ("brevane-cli: " + command + ": " + said +
                                          "\nusage: brevane-cli " + command + " FILE -o OUT.",
                                      0),
                       0u)
                << run.err;
        }
        else if (row.errStartsWith)
        {
            EXPECT_EQ (run.err.rfind (said, 0), 0u) << run.err;
            EXPECT_GT (run.err.size(), said.size() + 1) << "no reason given";
        }
        else
        {
            EXPECT_EQ (run.err, said);
        }
        EXPECT_EQ (run.out, command == "decode" ? row.decodeLine : "");
        EXPECT_EQ (!test::fileBytes (file ("out")).empty(), row.writesOut);
        EXPECT_FALSE (std::filesystem::exists (file ("out2")));
    }
}

/** The status text @p text as a line. Called while the table is made, after the fixed texts
    of the core exist. */
std::string line (const juce::String& text)
{
    return text.toStdString() + "\n";
}

const char* const decoded = "30x20 rotation=0 mirrored=0\n";

INSTANTIATE_TEST_SUITE_P (
    Calls, ImageCommandUsage,
    testing::Values (
        UsageRow{"FileAndOutput", {"{good.png}", "-o", "{out}"}, 0, "", decoded, true},
        UsageRow{"OutputFirst", {"-o", "{out}", "{good.png}"}, 0, "", decoded, true},
        UsageRow{"NoArguments", {}, 2, "FILE is missing", "", false},
        UsageRow{"NoOutput", {"{good.png}"}, 2, "-o OUT is missing", "", false},
        UsageRow{"NoFile", {"-o", "{out}"}, 2, "FILE is missing", "", false},
        UsageRow{"OutputNameMissing", {"{good.png}", "-o"}, 2, "-o needs a value: OUT", "", false},
        UsageRow{"OutputNameEmpty", {"{good.png}", "-o", ""}, 2, "-o needs a file name", "", false},
        UsageRow{"TwoOutputs",
                 {"{good.png}", "-o", "{out}", "-o", "{out2}"},
                 2,
                 "-o is given twice",
                 "",
                 false},
        UsageRow{"TwoFiles",
                 {"{good.png}", "{good.png}", "-o", "{out}"},
                 2,
                 "unexpected argument '{good.png}'",
                 "",
                 false},
        UsageRow{"UnknownOption",
                 {"{good.png}", "--bogus", "-o", "{out}"},
                 2,
                 "unknown option '--bogus'",
                 "",
                 false},
        UsageRow{"OutputIsTheInput",
                 {"{good.png}", "-o", "{sub/../good.png}"},
                 2,
                 "brevane-cli: {sub/../good.png} is the input file; choose another name\n",
                 "",
                 false},
        UsageRow{"UnsupportedName",
                 {"{picture.txt}", "-o", "{out}"},
                 3,
                 line (AppConstants::unsupportedFormatText),
                 "",
                 false},
        UsageRow{"TooLarge",
                 {"{big.gif}", "-o", "{out}"},
                 3,
                 line (AppConstants::fileTooLargeText),
                 "",
                 false},
        UsageRow{"Missing",
                 {"{missing.png}", "-o", "{out}"},
                 3,
                 line (AppConstants::openFailedText) + "brevane-cli: the file cannot be read\n",
                 "",
                 false},
        UsageRow{"NotAPicture",
                 {"{words.png}", "-o", "{out}"},
                 3,
                 line (AppConstants::openFailedText) +
                     "brevane-cli: the content is not a BMP, GIF, JPEG or PNG picture\n",
                 "",
                 false},
        UsageRow{"OutputCannotBeWritten",
                 {"{good.png}", "-o", "{nowhere/out}"},
                 4,
                 "brevane-cli: cannot write {nowhere/out}: ",
                 decoded,
                 false,
                 true},
        UsageRow{"OutputIsAFolder",
                 {"{good.png}", "-o", "{sub}"},
                 4,
                 "brevane-cli: cannot write {sub}: ",
                 decoded,
                 false,
                 true}),
    [] (const auto& row) { return std::string (row.param.name); });

// -o - puts the picture on standard output, the same bytes as a file gets, and nothing else
// there: decode's line goes to standard error then.
TEST (ImageCommandOutput, DashIsStandardOutput)
{
    test::TemporaryFolder scratch;
    const auto input = scratch.path() + "/good.png";
    writeFile (input, test::pngBytes (test::quadrantPicture (30, 20)));
    for (const auto& command : test::imageCommands())
    {
        SCOPED_TRACE (command);
        const auto file = scratch.path() + "/" + command + ".out";
        ASSERT_EQ (test::runCli (scratch.path(), {command, input, "-o", file}).status, 0);
        auto expected = test::fileBytes (file);
#ifdef BREVANE_CLI_UNDER_WINE
        // The wrapper that runs the Windows build takes every CR out of its output.
        expected.erase (std::remove (expected.begin(), expected.end(), '\r'), expected.end());
#endif
        const auto run = test::runCli (scratch.path(), {command, input, "-o", "-"});
        EXPECT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (std::vector<char> (run.out.begin(), run.out.end()), expected);
        EXPECT_EQ (run.err, command == "decode" ? decoded : "");
        EXPECT_FALSE (std::filesystem::exists (scratch.path() + "/-"));
    }
}

} // namespace
} // namespace brevane

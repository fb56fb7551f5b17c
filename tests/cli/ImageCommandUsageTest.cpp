// brevane-cli convert, preview and decode, run as processes: how each takes its arguments, the
// exit status it ends with and what it says, for every way of calling it.
#include "helpers/CliRun.h"
#include "helpers/Process.h"
#include "image/PictureTestSupport.h"
#include "text/AppConstants.h"

#include <gtest/gtest.h>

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
    (7 MiB and a byte, sparse), missing.png (absent), out and out2 (outputs), and
    nowhere/out (an output in a folder that does not exist). */
struct UsageRow
{
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;        // what it says on standard error; for status 2 the usage text
    const char* decodeLine; // what decode prints on standard output (the others print nothing)
    bool writesOut;
};

void PrintTo (const UsageRow& row, std::ostream* out)
{
    *out << row.name;
}

const std::string usageStart = "usage: brevane-cli COMMAND [ARGS]\n";

/** @p text with each {name} replaced by the path of that file in @p folder, spelled by
    @p spell. */
std::string withFiles (std::string text, const std::string& folder,
                       std::string (*spell) (const std::string&) = nullptr)
{
    for (auto at = text.find ('{'); at != std::string::npos; at = text.find ('{', at))
    {
        const auto end = text.find ('}', at);
        const auto path = folder + "/" + text.substr (at + 1, end - at - 1);
        const auto spelled = spell != nullptr ? spell (path) : path;
        text.replace (at, end - at + 1, spelled);
        at += spelled.size();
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
        if (row.status == 2)
        {
            EXPECT_EQ (run.err.rfind (usageStart, 0), 0u) << run.err;
        }
        else
        {
            EXPECT_EQ (run.err, withFiles (row.err, scratch.path(), test::cliPath));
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
        UsageRow{"NoArguments", {}, 2, "", "", false},
        UsageRow{"NoOutput", {"{good.png}"}, 2, "", "", false},
        UsageRow{"NoFile", {"-o", "{out}"}, 2, "", "", false},
        UsageRow{"OutputNameMissing", {"{good.png}", "-o"}, 2, "", "", false},
        UsageRow{"TwoOutputs", {"{good.png}", "-o", "{out}", "-o", "{out2}"}, 2, "", "", false},
        UsageRow{"TwoFiles", {"{good.png}", "{good.png}", "-o", "{out}"}, 2, "", "", false},
        UsageRow{"UnknownOption", {"{good.png}", "--fit", "-o", "{out}"}, 2, "", "", false},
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
                 1,
                 "Cannot write {nowhere/out}.\n",
                 decoded,
                 false}),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
} // namespace brevane

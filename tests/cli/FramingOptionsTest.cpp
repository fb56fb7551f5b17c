// The framing options of brevane-cli convert, preview and send, run as processes: their ranges,
// what a value outside them says, and that they change the picture only when they say so.
#include "helpers/CliRun.h"
#include "helpers/Process.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brevane
{
namespace
{
/** Framing options and the problem brevane-cli names for them (empty: they are good). */
struct OptionRow
{
    const char* name;
    std::vector<std::string> options;
    const char* problem;
};

void PrintTo (const OptionRow& row, std::ostream* out)
{
    *out << row.name;
}

class FramingOptions : public testing::TestWithParam<OptionRow>
{
protected:
    void SetUp() override
    {
        const auto bytes = test::pngBytes (test::quadrantPicture (60, 40));
        std::ofstream (picture, std::ios::binary)
            .write (static_cast<const char*> (bytes.getData()),
                    static_cast<std::streamsize> (bytes.getSize()));
    }

    test::TemporaryFolder scratch;
    const std::string picture = scratch.path() + "/picture.png";
    const std::string out = scratch.path() + "/out";
};

// Each command takes the options after its other arguments; a bad one ends it with status 2,
// naming the option and its range before the usage, and nothing written or sent. (No controller
// is present: send would fail with status 1 if it got as far as looking for one.)
TEST_P (FramingOptions, AreTakenWithinTheirRangesAndRefusedOutsideThem)
{
    const auto& row = GetParam();
    const std::string problem = row.problem;
    for (const std::string command : {"convert", "preview", "send"})
    {
        SCOPED_TRACE (command);
        std::vector<std::string> args{command, picture};
        if (command != "send")
            args.insert (args.end(), {"-o", out});
        args.insert (args.end(), row.options.begin(), row.options.end());
        std::remove (out.c_str());

        const auto run = test::runCli (scratch.path(), args);
        if (problem.empty())
        {
            EXPECT_EQ (run.status, command == "send" ? 1 : 0) << run.err;
            EXPECT_EQ (test::fileBytes (out).empty(), command == "send");
            continue;
        }
        EXPECT_EQ (run.status, 2);
        EXPECT_EQ (run.err.rfind ("brevane-cli: " + command + ": " + problem +
                                      "\nusage: brevane-cli " + command + " ",
                                  0),
                   0u)
            << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_TRUE (test::fileBytes (out).empty());
    }
}

INSTANTIATE_TEST_SUITE_P (
    Options, FramingOptions,
    testing::Values (
        OptionRow{"EveryOptionAtItsLimits",
                  {"--fill", "--zoom", "32", "--centre", "0,1", "--turn", "270", "--mirror"},
                  ""},
        OptionRow{"LowestZoomAndOtherCorner", {"--zoom", "1", "--centre", "1,0"}, ""},
        OptionRow{"DecimalZoom", {"--zoom", "1.5625"}, ""},
        OptionRow{
            "ZoomBelowOne", {"--zoom", "0.99"}, "--zoom takes a number from 1 to 32, not '0.99'"},
        OptionRow{
            "ZoomAbove32", {"--zoom", "32.5"}, "--zoom takes a number from 1 to 32, not '32.5'"},
        OptionRow{
            "ZoomNotANumber", {"--zoom", "2x"}, "--zoom takes a number from 1 to 32, not '2x'"},
        OptionRow{
            "ZoomInfinite", {"--zoom", "inf"}, "--zoom takes a number from 1 to 32, not 'inf'"},
        OptionRow{"ZoomMissing", {"--zoom"}, "--zoom needs a value: Z"},
        OptionRow{"CentreOutside",
                  {"--centre", "0.5,1.5"},
                  "--centre takes X,Y with each a number from 0 to 1, not '0.5,1.5'"},
        OptionRow{"CentreNegative",
                  {"--centre", "-0.1,0.5"},
                  "--centre takes X,Y with each a number from 0 to 1, not '-0.1,0.5'"},
        OptionRow{"CentreOneNumber",
                  {"--centre", "0.5"},
                  "--centre takes X,Y with each a number from 0 to 1, not '0.5'"},
        OptionRow{"CentreThreeNumbers",
                  {"--centre", "0.1,0.2,0.3"},
                  "--centre takes X,Y with each a number from 0 to 1, not '0.1,0.2,0.3'"},
        OptionRow{"CentreMissing", {"--centre"}, "--centre needs a value: X,Y"},
        OptionRow{"TurnNotAQuarter", {"--turn", "45"}, "--turn takes 0, 90, 180 or 270, not '45'"},
        OptionRow{"TurnFull", {"--turn", "360"}, "--turn takes 0, 90, 180 or 270, not '360'"},
        OptionRow{"TurnNegative", {"--turn", "-90"}, "--turn takes 0, 90, 180 or 270, not '-90'"},
        OptionRow{"TurnMissing", {"--turn"}, "--turn needs a value: DEGREES"},
        OptionRow{"FillTwice", {"--fill", "--fill"}, "--fill is given twice"},
        OptionRow{"ZoomTwice", {"--zoom", "2", "--zoom", "3"}, "--zoom is given twice"}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (FramingOptionsPicture, DefaultValuesGiveTheDefaultPictureAndOthersAnother)
{
    test::TemporaryFolder scratch;
    const auto picture = scratch.path() + "/photo.jpg";
    const auto bytes = test::jpegWithOrientation (test::detailedPicture (300, 200), 6);
    std::ofstream (picture, std::ios::binary)
        .write (static_cast<const char*> (bytes.getData()),
                static_cast<std::streamsize> (bytes.getSize()));

    auto convert = [&] (std::vector<std::string> options)
    {
        const auto out = scratch.path() + "/out.jpg";
        // The options first, the file and output after them.
        auto args = options;
        args.insert (args.begin(), "convert");
        args.insert (args.end(), {picture, "-o", out});
        EXPECT_EQ (test::runCli (scratch.path(), args).status, 0);
        return test::fileBytes (out);
    };
    const auto plain = convert ({});
    EXPECT_EQ (convert ({"--zoom", "1", "--centre", "0.5,0.5", "--turn", "0"}), plain);
    EXPECT_NE (convert ({"--fill"}), plain);
    // The recorded turn and the framing's add up: a turn back by 270 shows the file as stored.
    EXPECT_NE (convert ({"--turn", "270"}), plain);
}

} // namespace
} // namespace brevane

/*
 * Checks how command-line arguments become the simulator's options, and that a controller model
 * built from the defaults answers properly. parseOptions returns the options together with an
 * error text, which is empty when the arguments were accepted. Refused arguments are recognised by
 * a piece of that text. The rule for labels is also tested directly through isValidLabel, at the
 * same length limit that the refusals use.
 */
#include "SimOptions.h"
#include "ControllerModel.h"
#include "helpers/HostReports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevane::sim
{
namespace
{

// Without options the controller behaves: a delete gets its two acknowledgements and two
// results, every answer a whole report.
TEST (SimOptions, WithoutOptionsTheControllerBehaves)
{
    const auto parsed = parseOptions ({});
    ASSERT_EQ (parsed.error, "");
    ControllerModel model (parsed.options.misbehaviour);
    std::vector<std::uint8_t> answered;
    // One model receives both reports in turn and the answers go into one list, so the expected
    // bytes fix their order as well as their number.
    for (const auto& report : {test::host::startReport (0, 0), test::host::executeDeleteReport()})
        for (const auto& answer : model.receive (report.data(), report.size()).answers)
        {
            EXPECT_EQ (answer.size(), 64u);
            // An answer too short to have a byte 1 is noted as 0, which fails the comparison below
            // without reading past its end.
            answered.push_back (answer.size() > 1 ? answer[1] : 0);
        }
    EXPECT_EQ (answered, (std::vector<std::uint8_t>{0xD8, 0xD8, 0xDE, 0xDE}));
}

TEST (SimOptions, ReadsEveryOptionInBothSpellings)
{
    // Mixes "--name value" with "--name=value", and puts options without a value between them, so
    // a value taken from the wrong place would upset its neighbours.
    const auto parsed = parseOptions ({"--label", "deck-2", "--state-dir=/tmp/s", "--headless",
                                       "--pace-us", "0", "--drop-acks=1", "--fail-transfer",
                                       "--fail-delete", "--answer-during-stream", "2",
                                       "--answer-size=62", "--silent", "--vanish-after", "40"});
    ASSERT_EQ (parsed.error, "");
    const auto& options = parsed.options;
    const auto& misbehaviour = options.misbehaviour;
    EXPECT_EQ (options.label, "deck-2");
    EXPECT_EQ (options.stateFolder, "/tmp/s");
    EXPECT_TRUE (options.headless);
    EXPECT_EQ (options.paceMicroseconds, 0);
    // The option says how many to drop, the field how many are still sent: 2 less 1 dropped leaves
    // 1.
    EXPECT_EQ (misbehaviour.acksToSend, 1);
    EXPECT_TRUE (misbehaviour.failTransfer && misbehaviour.failDelete);
    EXPECT_FALSE (misbehaviour.failFirst);
    // Parsed on its own because --fail-first is refused together with --fail-transfer, which the
    // list above contains.
    EXPECT_TRUE (parseOptions ({"--fail-first"}).options.misbehaviour.failFirst);
    EXPECT_EQ (misbehaviour.answersDuringStream, 2);
    EXPECT_EQ (misbehaviour.answerSize, 62u);
    EXPECT_TRUE (misbehaviour.silent);
    EXPECT_EQ (misbehaviour.vanishAfter, 40u);
}

TEST (SimOptions, RefusesWhatItCannotUse)
{
    // Arguments and a piece of the expected error. Several rows sit just outside a limit: a label
    // of 33 characters, answer sizes 0 and 65, 3 answers during a stream.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases{
        {{"--label", "a/b"}, "--label takes"},
        {{"--label", std::string (33, 'x')}, "--label takes"},
        {{"--label"}, "needs a value"},
        {{"--answer-size", "65"}, "from 1 to 64"},
        {{"--answer-size", "0"}, "from 1 to 64"},
        {{"--drop-acks", "2"}, "from 0 to 1"}, // two is what it sends when none are dropped
        {{"--fail-transfer", "--fail-first"}, "cannot be used together"},
        {{"--fail-first", "--fail-transfer"}, "cannot be used together"},
        {{"--pace-us", "-1"}, "--pace-us takes"},
        {{"--pace-us", "1e3"}, "--pace-us takes"},
        {{"--vanish-after", "0"}, "--vanish-after takes"},
        {{"--answer-during-stream", "3"}, "from 1 to 2"},
        {{"--silent=yes"}, "takes no value"},
        {{"--state-dir", ""}, "needs a folder"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const auto& [arguments, message] : cases)
    {
        const auto parsed = parseOptions (arguments);
        EXPECT_NE (parsed.error.find (message), std::string::npos)
            << arguments[0] << ": " << parsed.error;
    }
}

TEST (SimOptions, KnowsWhichLabelsNameASocket)
{
    EXPECT_TRUE (isValidLabel ("tarvik"));
    EXPECT_TRUE (isValidLabel ("A-z_09"));
    // The longest accepted length; the 33 characters in the table above are one too many.
    EXPECT_TRUE (isValidLabel (std::string (32, 'x')));
    EXPECT_FALSE (isValidLabel (""));
    EXPECT_FALSE (isValidLabel ("deck 2"));
    EXPECT_FALSE (isValidLabel ("x.sock"));
}

} // namespace
} // namespace brevane::sim

#include "helpers/CliRun.h"
#include "helpers/HostSocket.h"
#include "helpers/Process.h"
#include "helpers/SimProcess.h"
#include "image/PictureTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <tuple>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;

/** Made at first use, once the framework's own statics exist: a picture encoded during static
    initialisation can run before them. */
std::string photo()
{
    return test::turnedPhotographPath().toStdString();
}

/** Runs brevane-cli with @p args against the devices of @p deviceFolder. */
test::CliRun cli (const std::string& deviceFolder, std::vector<std::string> args)
{
    return test::runCli (deviceFolder, std::move (args));
}

/** One misbehaviour of the controller and what brevane-cli says about it. */
struct SendRow
{
    const char* name;
    std::vector<std::string> simOptions;
    int status;
    const char* out;
    const char* err;
    bool stored;
};

void PrintTo (const SendRow& row, std::ostream* os)
{
    *os << row.name;
}

class SendAgainstTheController : public testing::TestWithParam<SendRow>
{
};

// The well-behaved and each misbehaving controller; each ends within the time-out. (Answers
// during the stream are left to the state machine's own tests: whether they come while the
// tool still writes depends on how much of the stream the socket buffers. The unplug comes at
// report 30: the Windows build's encoder makes the same picture in fewer reports.)
TEST_P (SendAgainstTheController, EndsAsTheStateMachineSays)
{
    const auto& row = GetParam();
    test::TemporaryFolder devices;
    test::SimProcess sim (devices.path(), row.simOptions);
    ASSERT_TRUE (sim.isReady());

    const auto run = cli (devices.path(), {"send", photo()});
    EXPECT_EQ (run.status, row.status);
    EXPECT_EQ (run.out, row.out);
    EXPECT_EQ (run.err, row.err);
    EXPECT_EQ (std::filesystem::exists (sim.storedPicture()), row.stored);
}

const char* const transferring = "Transferring image...\n";
const char* const noAnswer =
    "Transfer failed.\nbrevane-cli: the controller did not answer within 10 s\n";

INSTANTIATE_TEST_SUITE_P (
    Misbehaviours, SendAgainstTheController,
    testing::Values (
        SendRow{"good", {}, 0, "Transferring image...\nTransfer success.\n", "", true},
        SendRow{"errors",
                {"--fail-transfer"},
                1,
                transferring,
                "Transfer failed.\nbrevane-cli: the controller refused: it answered transfer "
                "error, then transfer error\n",
                false},
        SendRow{"firstError",
                {"--fail-first"},
                1,
                transferring,
                "Transfer failed.\nbrevane-cli: the controller refused: it answered transfer "
                "error, then transfer ok\n",
                true},
        SendRow{"answers63",
                {"--answer-size", "63"},
                0,
                "Transferring image...\nTransfer success.\n",
                "",
                true},
        // Answers of 62 bytes hold no answer the tool can read: as good as none.
        SendRow{"answers62", {"--answer-size", "62"}, 1, transferring, noAnswer, false},
        SendRow{"oneAck", {"--drop-acks", "1"}, 1, transferring, noAnswer, false},
        SendRow{"silent", {"--silent"}, 1, transferring, noAnswer, false},
        SendRow{"vanishes",
                {"--vanish-after", "30"},
                1,
                transferring,
                "Transfer failed.\nbrevane-cli: the controller was unplugged\n",
                false}),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (DeviceCommands, DeleteAskedOfTheControllerAndRefusedByIt)
{
    test::TemporaryFolder devices;
    {
        test::SimProcess sim (devices.path());
        ASSERT_TRUE (sim.isReady());
        ASSERT_EQ (cli (devices.path(), {"send", photo()}).status, 0);
        const auto run = cli (devices.path(), {"delete"});
        EXPECT_EQ (run.status, 0);
        EXPECT_EQ (run.out, "Deleting...\nFile deleted.\n");
        EXPECT_FALSE (std::filesystem::exists (sim.storedPicture()));
    }
    test::SimProcess failing (devices.path(), {"--fail-delete"});
    ASSERT_TRUE (failing.isReady());
    const auto run = cli (devices.path(), {"delete"});
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out, "Deleting...\n");
    EXPECT_EQ (run.err, "Delete failed.\nbrevane-cli: the controller refused: it answered delete "
                        "error, then delete error\n");
}

// A controller that serves one program (the desktop tool, played here by the test, which
// connects first) turns a second one away at once: send and delete say it is in use. Whether
// the second finds it still there or already gone, the reason is the same.
TEST (DeviceCommands, AControllerServingAnotherProgramIsInUse)
{
#ifdef BREVANE_CLI_UNDER_WINE
    GTEST_SKIP() << "the first host would need the pipe of the Windows build's controller";
#else
    test::TemporaryFolder devices;
    test::SimProcess sim (devices.path());
    ASSERT_TRUE (sim.isReady());
    const int firstHost = test::host::connectToDevice (sim.socketPath());
    ASSERT_GE (firstHost, 0);

    const std::string inUse = "brevane-cli: the controller is in use by another program\n";
    for (const auto& [args, failure, started] :
         {std::tuple{std::vector<std::string>{"send", photo()}, "Transfer failed.\n", transferring},
          std::tuple{std::vector<std::string>{"delete"}, "Delete failed.\n", "Deleting...\n"}})
    {
        SCOPED_TRACE (args[0]);
        const auto run = cli (devices.path(), args);
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.out.empty() || run.out == started) << run.out;
        EXPECT_EQ (run.err, failure + inUse);
    }
    ::close (firstHost);
#endif
}

TEST (DeviceCommands, WithoutAControllerFailAtOnce)
{
    test::TemporaryFolder devices;
    const std::string noController =
        "brevane-cli: no controller found (brevane-cli list --all shows what is plugged in)\n";
    auto run = cli (devices.path(), {"send", photo()});
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (run.err, "Transfer failed.\n" + noController);

    run = cli (devices.path(), {"delete", "--device", "3"});
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.err, "Delete failed.\n" + noController);

    run = cli (devices.path(), {"send", "picture.txt"});
    EXPECT_EQ (run.status, 3);
    EXPECT_EQ (run.err,
               "Error :\nUnsupported file format.\n\nSupported formats:\nBMP, JPG, PNG, GIF.\n");

    // Usage errors name what is wrong.
    for (const auto& [args, problem] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"send"}, "send: FILE is missing"},
             {{"delete", "--device"}, "delete: --device needs a value: N"},
             {{"delete", "--device", "x1"},
              "delete: --device takes a device number as list prints it, not 'x1'"},
             {{"send", "--bogus", photo()}, "send: unknown option '--bogus'"},
             {{"delete", "now"}, "delete: unexpected argument 'now'"}})
    {
        run = cli (devices.path(), args);
        EXPECT_EQ (run.status, 2);
        EXPECT_EQ (
            run.err.rfind ("brevane-cli: " + problem + "\nusage: brevane-cli " + args[0] + " ", 0),
            0u)
            << run.err;
    }
}

// With --trace, standard error holds every report written and every answer read, the whole 64
// bytes in hex, and after them only the failure text if there is one: for a controller unplugged
// in the middle of the stream too, whose first 30 reports arrived.
TEST (DeviceCommands, SendTracesEveryReportAndAnswer)
{
    for (const auto& simOptions :
         {std::vector<std::string>{}, std::vector<std::string>{"--vanish-after", "30"}})
    {
        const bool vanishes = !simOptions.empty();
        SCOPED_TRACE (vanishes ? "controller vanishes" : "good controller");
        test::TemporaryFolder devices;
        test::SimProcess sim (devices.path(), simOptions);
        ASSERT_TRUE (sim.isReady());
        const auto run = cli (devices.path(), {"send", "--trace", photo()});
        EXPECT_EQ (run.status, vanishes ? 1 : 0);
        EXPECT_EQ (run.out, vanishes ? transferring : "Transferring image...\nTransfer success.\n");

        std::istringstream in (run.err);
        const std::regex traceLine ("[<>]( [0-9a-f]{2}){64}");
        const std::regex whyNot ("(kelhidcom|brevane-cli): .*"); // a device that could not be used
        std::string line, failure;
        std::size_t written = 0, read = 0;
        while (std::getline (in, line))
        {
            if (std::regex_match (line, whyNot))
                continue;
            if (!std::regex_match (line, traceLine))
            {
                failure += line + "\n";
                continue;
            }
            EXPECT_EQ (failure, "") << "a trace line after the status text";
            (line[0] == '>' ? written : read) += 1;
        }
        EXPECT_EQ (failure, vanishes ? "Transfer failed.\n" : "");
        EXPECT_GE (written, vanishes ? 30u : 2u);
        EXPECT_GT (read, 0u);
    }
}

TEST (DeviceCommands, SentPictureIsExactlyTheConvertedOne)
{
    test::TemporaryFolder devices, scratch;
    test::SimProcess sim (devices.path(), {"--pace-us", "0"});
    ASSERT_TRUE (sim.isReady());
    const auto converted = scratch.path() + "/converted.jpg";
    ASSERT_EQ (cli (devices.path(), {"convert", photo(), "-o", converted}).status, 0);
    ASSERT_EQ (cli (devices.path(), {"send", "--device", "0", photo()}).status, 0);
    EXPECT_EQ (test::fileBytes (sim.storedPicture()), test::fileBytes (converted));
}

TEST (DeviceCommands, SentFramedPictureIsExactlyTheConvertedOne)
{
    test::TemporaryFolder devices, scratch;
    test::SimProcess sim (devices.path(), {"--pace-us", "0"});
    ASSERT_TRUE (sim.isReady());
    const std::vector<std::string> framing{"--fill",  "--zoom", "1.5625", "--centre",
                                           "0.3,0.7", "--turn", "270",    "--mirror"};
    const auto converted = scratch.path() + "/converted.jpg";
    std::vector<std::string> convert{"convert", photo(), "-o", converted};
    convert.insert (convert.end(), framing.begin(), framing.end());
    ASSERT_EQ (cli (devices.path(), convert).status, 0);
    std::vector<std::string> send{"send", "--device", "0", photo()};
    send.insert (send.end(), framing.begin(), framing.end());
    ASSERT_EQ (cli (devices.path(), send).status, 0);
    EXPECT_EQ (test::fileBytes (sim.storedPicture()), test::fileBytes (converted));

    // And the framing showed something else than the whole picture.
    const auto plain = scratch.path() + "/plain.jpg";
    ASSERT_EQ (cli (devices.path(), {"convert", photo(), "-o", plain}).status, 0);
    EXPECT_NE (test::fileBytes (plain), test::fileBytes (converted));
}

} // namespace
} // namespace brevane

// The hidraw backend against fake USB devices: umockdev stands in for sysfs, the udev events
// and the nodes, and forwards every read and write on a node to a FakeHidraw in this process.
#include "linux/HidrawBackend.h"
#include "app/BrevaneApplication.h"
#include "helpers/ComponentLookup.h"
#include "helpers/FakeHidraw.h"
#include "helpers/MessagePump.h"
#include "helpers/NoticeRecorder.h"
#include "helpers/Process.h"
#include "helpers/RerunInChild.h"
#include "helpers/Wait.h"
#include "linux/NodeAccess.h"
#include "text/AppConstants.h"
#include "ui/MainComponent.h"

#include "ControllerModel.h"

#include <kelhidcom/KelHidCom.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevane
{
namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::arrival;
using test::FakeHidraw;
using test::input;
using test::listed;
using test::Notice;
using test::removal;
using Bytes = FakeHidraw::Bytes;

std::array<std::uint8_t, 64> reportWith (std::uint8_t code)
{
    std::array<std::uint8_t, 64> report{};
    report[1] = code;
    return report;
}

/** While it lives, the calling thread and the threads it starts meanwhile are held to file
    permissions as any user is, root included: the two capabilities that let root past them
    leave its effective set, and access() stops taking them back for a real user ID of 0. So a
    node closed with chmod is closed to the library and the desktop tool in this process, as it
    is to a user's. */
class FilePermissionsHeld final
{
public:
    FilePermissionsHeld()
    {
        if (::geteuid() != 0)
            return; // held to them anyway
        secureBits = ::prctl (PR_GET_SECUREBITS);
        if (secureBits < 0 ||
            ::prctl (PR_SET_SECUREBITS, secureBits | SECBIT_NO_SETUID_FIXUP) != 0 ||
            !change (false))
            why = std::string ("root cannot be held to file permissions here: ") +
                  std::strerror (errno);
    }

    ~FilePermissionsHeld()
    {
        if (::geteuid() == 0 && why.empty())
        {
            change (true);
            ::prctl (PR_SET_SECUREBITS, secureBits);
        }
    }

    /** Empty when permissions hold; else why they cannot be made to. */
    std::string why;

private:
    static bool change (bool raise)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall (SYS_capget, &header, data) != 0)
            return false;
        const auto past = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective =
            raise ? data[0].effective | (data[0].permitted & past) : data[0].effective & ~past;
        return ::syscall (SYS_capset, &header, data) == 0;
    }

    int secureBits = 0;
};

/** The library with only its hidraw backend and the program's device table, which each test
    writes anew (UmockdevMain.cpp names both), and the program's fake sysfs. */
class RealDevices : public test::LibraryTest
{
protected:
    RealDevices() { setTable ("fffe:0008 type=8 interface=2\n"); }

    static std::string tablePath() { return std::getenv ("KELHIDCOM_DEVICE_TABLE"); }

    static void setTable (const std::string& text) { std::ofstream (tablePath()) << text; }

    /** brevane-cli, its library and a picture where an unprivileged user can reach them. */
    struct Unprivileged
    {
        std::string program;
        std::string picture;
    };

    Unprivileged prepareUnprivilegedRun()
    {
        namespace fs = std::filesystem;
        // The testbed and this test's folder are private to root until now. The preload library
        // talks to this process over a socket per node, for any open of the node, even one
        // that the node's own rights refuse.
        ::chmod (testbed.root().c_str(), 0755);
        ::chmod (folder.path().c_str(), 0755);
        for (const auto& item : fs::recursive_directory_iterator (testbed.root() + "/ioctl"))
            ::chmod (item.path().c_str(), item.is_directory() ? 0755 : 0777);
        const auto copy = [this] (const std::string& from, const std::string& name)
        {
            const auto to = folder.path() + "/" + name;
            fs::copy_file (from, to, fs::copy_options::overwrite_existing);
            ::chmod (to.c_str(), 0755);
            return to;
        };
        copy (KELHIDCOM_LIBRARY_PATH, "libkelhidcom.so.1");
        copy (tablePath(), "devices.conf");
        return {copy (BREVANE_CLI_PATH, "brevane-cli"),
                copy (BREVANE_SAMPLE_PICTURE, "sample.png")};
    }

    std::vector<std::pair<std::string, std::string>> unprivilegedEnvironment (const Unprivileged&)
    {
        return {{"LD_LIBRARY_PATH", folder.path()},
                {"HOME", folder.path()},
                {"KELHIDCOM_DEVICE_TABLE", folder.path() + "/devices.conf"}};
    }

    static std::vector<std::string> unprivilegedArgs (const Unprivileged& user,
                                                      const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{
            "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
            user.program};
        argv.insert (argv.end(), args.begin(), args.end());
        return argv;
    }

    static std::string unprivilegedCommand (const Unprivileged& user,
                                            const std::vector<std::string>& args)
    {
        std::string command;
        for (const auto& arg : unprivilegedArgs (user, args))
            command += (command.empty() ? "'" : " '") + arg + "'";
        return command;
    }

    test::ProgramOutput runUnprivileged (const Unprivileged& user,
                                         const std::vector<std::string>& args)
    {
        return test::runToEnd (unprivilegedArgs (user, args), unprivilegedEnvironment (user));
    }

    static constexpr const char* installRule =
        "install the udev rule: brevane-cli udev-rule | sudo tee "
        "/etc/udev/rules.d/71-brevane.rules, then sudo udevadm control --reload && sudo udevadm "
        "trigger (or unplug and plug it in again)";
    static constexpr const char* groupAdvice =
        "the udev rule is installed but gives access to the active local session only; for "
        "other sessions add a group: brevane-cli udev-rule --group plugdev | sudo tee "
        "/etc/udev/rules.d/71-brevane.rules, join that group, then sudo udevadm control --reload "
        "&& sudo udevadm trigger";

    test::TemporaryFolder folder;
    test::Testbed& testbed = test::programTestbed();
};

//==============================================================================
TEST_F (RealDevices, ATableDeviceIsPresentBeforeStartReturnsAndNoOtherIsEverOpened)
{
    FakeHidraw otherProduct (testbed, {0xFFFE, 0x0009});
    FakeHidraw controller (testbed);
    FakeHidraw otherInterface (testbed, {0xFFFE, 0x0008, 3});
    for (auto* device : {&otherProduct, &controller, &otherInterface})
        device->plugIn();

    testing::internal::CaptureStderr();
    startLibrary();
    const auto said = testing::internal::GetCapturedStderr();

    // Without waiting.
    ASSERT_EQ (listed(), std::vector<std::int32_t>{0});
    EXPECT_EQ (HID_GetDeviceType (0), 8);
    EXPECT_EQ (recorder.notices(), (std::vector<Notice>{{arrival, 0, {}}}));
    EXPECT_EQ (said, "kelhidcom: " + controller.devnode() + " fffe:0008: ok\n");

    ASSERT_NE (HID_Write (0, reportWith (0xD0).data(), 64), 0);
    ASSERT_TRUE (controller.waitForWrites (1));
    EXPECT_EQ (controller.written()[0][1], 0xD0);

    // A device of another product, and another interface of the controller, arriving later.
    FakeHidraw lateOther (testbed, {0x1234, 0x0008});
    lateOther.plugIn();
    FakeHidraw lateController (testbed);
    lateController.plugIn();
    ASSERT_TRUE (recorder.waitFor (arrival, 2)); // handled after the other's event
    EXPECT_EQ (otherProduct.openCount(), 0);
    EXPECT_EQ (otherInterface.openCount(), 0);
    EXPECT_EQ (lateOther.openCount(), 0);
}

/** How the library learns of nodes: udev's events, or looking every 200 ms where they do not
    arrive. */
class ArrivalAndRemoval : public RealDevices, public testing::WithParamInterface<const char*>
{
};

TEST_P (ArrivalAndRemoval, ArrivesWithin250MillisecondsGoesOnHangUpAndComesBackWithANewNumber)
{
    if (test::rerunInChildProcess ({{"KELHIDCOM_HIDRAW_RESCAN", GetParam()}}))
        return;
    startLibrary();
    FakeHidraw controller (testbed);
    controller.plugIn(); // the device is there once its sysfs entries are
    const auto plugged = Clock::now();
    ASSERT_TRUE (recorder.waitFor (arrival, 1));
    // Udev's event comes at once; a rescan may come a whole interval later. From either, the
    // library has the 250 ms that a new device is given: the 50 ms the test once left a rescan
    // were taken by a loaded machine's scheduler.
    const auto noticed = *GetParam() != '\0' ? kelhidcom::HidrawBackend::rescanInterval : 0ms;
    EXPECT_LE (recorder.notices()[0].when - plugged, noticed + 250ms);

    // The node hangs up before udev says anything: that alone is a removal.
    controller.unplug (false);
    ASSERT_TRUE (recorder.waitFor (removal, 1));
    EXPECT_EQ (HID_GetDeviceType (0), -1);
    EXPECT_EQ (HID_Write (0, reportWith (0xD0).data(), 64), 0);

    controller.plugIn(); // a new node, as the kernel makes one
    ASSERT_TRUE (recorder.waitFor (arrival, 2));
    EXPECT_EQ (listed(), std::vector<std::int32_t>{1});
    controller.unplug();
    ASSERT_TRUE (recorder.waitFor (removal, 2));
    EXPECT_EQ (recorder.notices(),
               (std::vector<Notice>{
                   {arrival, 0, {}}, {removal, 0, {}}, {arrival, 1, {}}, {removal, 1, {}}}));
}

INSTANTIATE_TEST_SUITE_P (Watching, ArrivalAndRemoval, testing::Values ("", "1"),
                          [] (const auto& row)
                          { return std::string (*row.param ? "Rescan" : "UdevEvents"); });

TEST_F (RealDevices, AWriteHeldInTheKernelGivesUpAfterTwoSecondsWhileInputStillArrives)
{
    FakeHidraw controller (testbed);
    controller.plugIn();
    startLibrary();
    ASSERT_EQ (listed(), std::vector<std::int32_t>{0});

    controller.holdWrites (true);
    std::atomic<std::int64_t> took{-1};
    std::atomic<std::int32_t> result{-1};
    const auto began = Clock::now();
    std::thread writer (
        [&]
        {
            const auto written = HID_Write (0, reportWith (0xD0).data(), 64);
            took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - began)
                       .count();
            result = written;
        });
    ASSERT_TRUE (controller.waitForWrites (1)); // now held, as the kernel holds a USB write

    // Meanwhile an answer comes in and is read.
    const Bytes answer (63, 0xD8);
    controller.sendInput (answer);
    ASSERT_TRUE (recorder.waitFor (input, 1));
    std::array<std::uint8_t, 64> buffer{};
    std::int32_t count = 64;
    EXPECT_NE (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (count, 64);
    EXPECT_EQ (buffer[0], 0x00);
    EXPECT_EQ (buffer[1], 0xD8);
    EXPECT_EQ (took.load(), -1) << "the write returned before the answer was read";

    writer.join();
    EXPECT_EQ (result.load(), 0);
    EXPECT_GE (took.load(), 1900);
    EXPECT_LT (took.load(), 3000);

    // The kernel write is still going on: stopping does not wait for it.
    const auto stopping = Clock::now();
    HID_Stop();
    EXPECT_LT (Clock::now() - stopping, 500ms);
    std::this_thread::sleep_until (began + 3s); // the three seconds the device holds the write
    controller.holdWrites (false);
}

TEST_F (RealDevices, ADeviceAnotherProcessHoldsIsInUseByItAndArrivesOnceLetGo)
{
    FakeHidraw controller (testbed);
    controller.plugIn();
    const auto ready = folder.path() + "/locked";
    test::Process holder (
        {"/usr/bin/flock", "--exclusive", "--close", controller.devnode(), "/bin/sh", "-c",
         "touch '" + ready + "'; while kill -0 $PPID 2>/dev/null; do sleep 0.1; done"});
    ASSERT_TRUE (test::waitUntil ([&] { return std::filesystem::exists (ready); }, 20s));

    testing::internal::CaptureStderr();
    startLibrary();
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE (listed().empty());
    EXPECT_EQ (said, "kelhidcom: " + controller.devnode() +
                         " fffe:0008: in use - held by process " + std::to_string (holder.pid()) +
                         " (flock): quit it or wait for it to let go\n");

    // brevane-cli list says the same from the kernel's list of locks, without opening it.
    const auto list = test::runToEnd ({BREVANE_CLI_PATH, "list"});
    EXPECT_EQ (list.status, 0);
    EXPECT_EQ (list.out, controller.devnode() + " fffe:0008 in use - held by process " +
                             std::to_string (holder.pid()) +
                             " (flock): quit it or wait for it to let go\n");

    const auto remove = test::runToEnd ({BREVANE_CLI_PATH, "delete"});
    EXPECT_EQ (remove.status, 1);
    EXPECT_EQ (remove.err,
               "kelhidcom: " + controller.devnode() + " fffe:0008: in use - held by process " +
                   std::to_string (holder.pid()) +
                   " (flock): quit it or wait for it to let go\nDelete failed.\n"
                   "brevane-cli: the controller is in use by another program\n"
                   "brevane-cli: " +
                   controller.devnode() + " fffe:0008: in use - held by process " +
                   std::to_string (holder.pid()) + " (flock): quit it or wait for it to let go\n");

    holder.signal (SIGKILL);
    ASSERT_TRUE (holder.waitForExit (10s).has_value());
    const auto letGo = Clock::now();
    ASSERT_TRUE (recorder.waitFor (arrival, 1));
    EXPECT_LE (recorder.notices()[0].when - letGo, 500ms);
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
}

TEST_F (RealDevices, ListNamesEveryTableDeviceWithItsStateAndWithAllEveryOtherNode)
{
    setTable ("fffe:0008 type=8\n");
    FakeHidraw controller (testbed);
    FakeHidraw::Description numberedDescription;
    numberedDescription.interfaceNumber = 3;
    numberedDescription.descriptor = test::DescriptorBuilder::numbered ({{5, 63, 63}});
    FakeHidraw numbered (testbed, numberedDescription);
    FakeHidraw mouse (testbed, {0x1234, 0x0001});
    FakeHidraw::Description nodeless;
    nodeless.hidrawNode = false;
    FakeHidraw held (testbed, nodeless);
    for (auto* device : {&controller, &numbered, &mouse, &held})
        device->plugIn();
    const auto usbName = held.syspath().substr (held.syspath().rfind ('/') + 1);

    const auto list = test::runToEnd ({BREVANE_CLI_PATH, "list"});
    EXPECT_EQ (list.status, 0);
    const auto tableLines =
        controller.devnode() + " fffe:0008 ok\n" + numbered.devnode() +
        " fffe:0008 unsupported framing - numbered reports (output report IDs: 5); name the one "
        "to use with report-id=N; set framing= or report-id= in its table line (brevane-cli list "
        "--verbose shows its reports)\n";
    const auto nodelessLine = usbName +
                              " fffe:0008 no hidraw node - another driver or program holds its "
                              "HID interface: unplug it and plug it in again\n";
    EXPECT_EQ (list.out, "0 8 controller\n" + tableLines + nodelessLine);
    // The library said so too, once per device.
    EXPECT_NE (
        list.err.find ("kelhidcom: " + numbered.devnode() + " fffe:0008: unsupported framing"),
        std::string::npos)
        << list.err;
    EXPECT_NE (list.err.find ("kelhidcom: " + usbName + " fffe:0008: no hidraw node"),
               std::string::npos)
        << list.err;

    const auto all = test::runToEnd ({BREVANE_CLI_PATH, "list", "--all"});
    EXPECT_EQ (all.out, "0 8 controller\n" + tableLines + mouse.devnode() +
                            " 1234:0001 not in table\n" + nodelessLine);
    EXPECT_EQ (mouse.openCount(), 0);

    // The details the first person with the hardware reports back.
    const auto verbose = test::runToEnd ({BREVANE_CLI_PATH, "list", "--verbose"});
    EXPECT_EQ (verbose.status, 0);
    for (const auto* detail : {"  maker \"Halvard\", product \"Tarvik\", serial \"SN0\"\n",
                               "  interface 2, usage ff00:0001\n",
                               "  report 0: input 63 bytes, output 63 bytes, feature 0 bytes\n",
                               "  framing: id-byte\n", "  report descriptor (22 bytes):\n",
                               "    06 00 ff 09 01 a1 01 75 08 09 01 95 3f 81 02 09\n"
                               "    02 95 3f 91 02 c0\n"})
        EXPECT_NE (verbose.out.find (detail), std::string::npos) << detail << verbose.out;
}

TEST_F (RealDevices, WithoutAccessListAndSendSayWhyAndSendFailsAtOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "would run brevane-cli as an unprivileged user with the node closed to "
                        "it, which takes root";
    FakeHidraw controller (testbed);
    controller.plugIn();
    const auto user = prepareUnprivilegedRun();
    ASSERT_EQ (::chmod (controller.realNode().c_str(), 0), 0); // as if no rule had given access

    const auto list = runUnprivileged (user, {"list"});
    EXPECT_EQ (list.status, 0) << list.err;
    EXPECT_EQ (list.out,
               controller.devnode() + " fffe:0008 permission denied - " + installRule + "\n");

    // In a terminal the library's line and list's own are read together: the advice once.
    const auto inTerminal = test::runToEnd (
        {"/usr/bin/script", "-qec", unprivilegedCommand (user, {"list"}), "/dev/null"},
        unprivilegedEnvironment (user));
    EXPECT_EQ (inTerminal.status, 0) << inTerminal.err;
    EXPECT_EQ (inTerminal.out, "kelhidcom: " + controller.devnode() +
                                   " fffe:0008: permission denied - " + installRule + "\r\n" +
                                   controller.devnode() + " fffe:0008 permission denied\r\n");

    const auto began = Clock::now();
    const auto send = runUnprivileged (user, {"send", user.picture});
    const auto took = Clock::now() - began;
    EXPECT_EQ (send.status, 1);
    EXPECT_EQ (send.out, "");
    EXPECT_NE (send.err.find ("kelhidcom: " + controller.devnode() +
                              " fffe:0008: permission denied - " + installRule + "\n"),
               std::string::npos)
        << send.err;
    // After the failure text, why: the same diagnosis as list's.
    const auto failure = "Transfer failed.\nbrevane-cli: " + controller.devnode() +
                         " fffe:0008: permission denied - " + installRule + "\n";
    ASSERT_GE (send.err.size(), failure.size());
    EXPECT_EQ (send.err.substr (send.err.size() - failure.size()), failure) << send.err;
    EXPECT_LT (took, 2s) << "the permission retry included";
    EXPECT_EQ (controller.writtenCount(), 0u);
}

TEST_F (RealDevices, ThePrintedUdevRuleTagsTheTableDeviceAndNothingElse)
{
    if (::geteuid() != 0 || test::runToEnd ({"/usr/bin/unshare", "-m", "true"}).status != 0)
        GTEST_SKIP() << "checks the rule with udevadm in a private mount namespace, which takes "
                        "root";
    FakeHidraw controller (testbed);
    FakeHidraw other (testbed, {0xFFFE, 0x0009});
    controller.plugIn();
    other.plugIn();

    const auto rule = test::runToEnd ({BREVANE_CLI_PATH, "udev-rule"});
    ASSERT_EQ (rule.status, 0);
    const auto ruleFile = folder.path() + "/71-brevane.rules";
    std::ofstream (ruleFile) << rule.out;

    // udevadm writes its database under /run/udev: only ever into a tmpfs of a private mount
    // namespace, never the machine's own.
    const auto user = prepareUnprivilegedRun();
    ASSERT_EQ (::chmod (controller.realNode().c_str(), 0), 0);
    const auto out = folder.path();
    const auto script =
        "set -e; mount -t tmpfs tmpfs /run; mkdir -p /run/udev/rules.d; cp '" + ruleFile +
        "' /run/udev/rules.d/; udevadm test --action=add '" + controller.syspath() + "' >'" + out +
        "/table.out' 2>&1; udevadm test --action=add '" + other.syspath() + "' >'" + out +
        "/other.out' 2>&1; " + unprivilegedCommand (user, {"list"}) + " >'" + out + "/list.out'";
    const auto run = test::runToEnd ({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script},
                                     unprivilegedEnvironment (user));
    ASSERT_EQ (run.status, 0) << run.out << run.err;

    const auto tagsOf = [] (const std::string& file)
    {
        std::ifstream in (file);
        for (std::string line; std::getline (in, line);)
            if (line.rfind ("CURRENT_TAGS=", 0) == 0)
                return line;
        return std::string ("no CURRENT_TAGS");
    };
    EXPECT_NE (tagsOf (out + "/table.out").find (":uaccess:"), std::string::npos)
        << test::fileBytes (out + "/table.out").data();
    EXPECT_EQ (tagsOf (out + "/other.out").find ("uaccess"), std::string::npos);

    // With the rule applied but no seat to hand out access, the advice changes to the group.
    const auto listed = test::fileBytes (out + "/list.out");
    EXPECT_EQ (std::string (listed.begin(), listed.end()),
               controller.devnode() + " fffe:0008 permission denied - " + groupAdvice + "\n");
}

// The desktop tool's check sees a controller as the library in its process does: out of reach
// until that library holds it.
TEST_F (RealDevices, TheDesktopToolsCheckFindsAControllerOutOfReachUntilTheLibraryHoldsIt)
{
    setTable ("fffe:0008 type=8\n");
    EXPECT_FALSE (kelhidcom::tableDeviceOutOfReach (8)); // nothing plugged in
    FakeHidraw controller (testbed);
    controller.plugIn();
    EXPECT_TRUE (kelhidcom::tableDeviceOutOfReach (8));  // usable, but not opened here yet
    EXPECT_FALSE (kelhidcom::tableDeviceOutOfReach (3)); // not a type the table gives it
    EXPECT_EQ (controller.openCount(), 0);

    startLibrary();
    ASSERT_EQ (listed(), std::vector<std::int32_t>{0});
    EXPECT_FALSE (kelhidcom::tableDeviceOutOfReach (8));

    FakeHidraw::Description numberedDescription;
    numberedDescription.interfaceNumber = 3;
    numberedDescription.descriptor = test::DescriptorBuilder::numbered ({{5, 63, 63}});
    FakeHidraw numbered (testbed, numberedDescription);
    numbered.plugIn();
    EXPECT_TRUE (kelhidcom::tableDeviceOutOfReach (8)); // one the library cannot use
    EXPECT_EQ (numbered.openCount(), 0);

    setTable ("");
    EXPECT_FALSE (kelhidcom::tableDeviceOutOfReach (8));
}

//==============================================================================
// Rights often change with no udev event (a session switch hands the seat's ACLs to another
// user; chmod, setfacl): a denied node stays watched, and is opened within two seconds of
// becoming accessible, by the library and by the desktop tool, whose text follows it.
class ClosedNode : public RealDevices
{
protected:
    void SetUp() override
    {
        if (!held.why.empty())
            GTEST_SKIP() << held.why;
        controller.plugIn();
        ASSERT_EQ (::chmod (controller.realNode().c_str(), 0), 0); // as if no rule gave access
    }

    /** Opens the node to this process, with no udev event, as a session switch does. */
    void giveAccess() { ASSERT_EQ (::chmod (controller.realNode().c_str(), 0600), 0); }

    FilePermissionsHeld held;
    FakeHidraw controller{testbed};
};

TEST_F (ClosedNode, TheLibraryKeepsWatchingItAndOpensItOnceItCan)
{
    testing::internal::CaptureStderr();
    startLibrary();
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ (said, "kelhidcom: " + controller.devnode() + " fffe:0008: permission denied - " +
                         installRule + "\n");
    EXPECT_TRUE (listed().empty());

    giveAccess();
    const auto allowed = Clock::now();
    ASSERT_TRUE (recorder.waitFor (arrival, 1));
    EXPECT_LE (recorder.notices()[0].when - allowed, 2s);
    EXPECT_EQ (listed(), std::vector<std::int32_t>{0});
}

TEST_F (ClosedNode, TheDesktopToolSaysNoAccessUntilItHasTheControllerOpen)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "the desktop tool needs a display (scripts/with-display gives one)";

    MainComponent face (desktopShellServices());
    const auto& status = test::child<juce::Label> (face, "report label");
    const auto& deleteButton = test::child<juce::TextButton> (face, "delete button");
    ASSERT_TRUE (
        test::pumpUntil ([&] { return status.getText() == AppConstants::noAccessText; }, 5s));
    EXPECT_EQ (status.getText(), "Error :\nNo access to the controller.");
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (0xffff0000));
    EXPECT_FALSE (deleteButton.isEnabled());

    giveAccess();
    const auto allowed = Clock::now();
    bool wentEarly = false; // the text gone while the controller is there and not open
    ASSERT_TRUE (test::pumpUntil (
        [&]
        {
            wentEarly = wentEarly || (!deleteButton.isEnabled() &&
                                      status.getText() != AppConstants::noAccessText);
            return deleteButton.isEnabled();
        },
        10s));
    EXPECT_LE (Clock::now() - allowed, 2s);
    EXPECT_FALSE (wentEarly);
    EXPECT_EQ (status.getText(), "");

    // Unplugged while open: nothing more to explain.
    controller.unplug();
    ASSERT_TRUE (test::pumpUntil ([&] { return !deleteButton.isEnabled(); }, 10s));
    EXPECT_EQ (status.getText(), "");
}

//==============================================================================
/** A clock whose sleeps the test decides. */
class FakeSleepClock final : public kelhidcom::SleepClock
{
public:
    std::chrono::nanoseconds sleptSinceBoot() const override { return slept.load(); }
    std::atomic<std::chrono::nanoseconds> slept{std::chrono::nanoseconds (0)};
};

/** Records what a backend reports, numbering devices as the library does. */
class RecordingSink final : public kelhidcom::DeviceSink
{
public:
    std::int32_t deviceArrived (std::int32_t, std::shared_ptr<kelhidcom::DeviceLink> link) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto number = next++;
        links[number] = std::move (link);
        events.push_back ("+" + std::to_string (number));
        changed.notify_all();
        return number;
    }

    void inputReceived (std::int32_t, const std::uint8_t*, std::size_t) override {}

    void deviceRemoved (std::int32_t number) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back ("-" + std::to_string (number));
        changed.notify_all();
    }

    std::vector<std::string> waitForEvents (std::size_t count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, 10s, [&] { return events.size() >= count; });
        return events;
    }

    std::shared_ptr<kelhidcom::DeviceLink> link (std::int32_t number)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return links[number];
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::map<std::int32_t, std::shared_ptr<kelhidcom::DeviceLink>> links;
    std::int32_t next = 0;
};

TEST_F (RealDevices, AfterTheSystemHasSleptEveryDeviceComesBackWithANewNumber)
{
    FakeHidraw controller (testbed);
    controller.plugIn();
    auto clock = std::make_shared<FakeSleepClock>();
    kelhidcom::HidrawBackend backend (clock);
    RecordingSink sink;
    backend.start (sink);
    ASSERT_EQ (sink.waitForEvents (1), std::vector<std::string>{"+0"});
    const auto before = sink.link (0);

    clock->slept = std::chrono::nanoseconds (30s); // a night in suspend
    EXPECT_EQ (sink.waitForEvents (3), (std::vector<std::string>{"+0", "-0", "+1"}));
    EXPECT_FALSE (before->write (reportWith (0xD0).data(), 100));
    EXPECT_TRUE (sink.link (1)->write (reportWith (0xD0).data(), 2000));
    EXPECT_TRUE (controller.waitForWrites (1));

    // Time that passes without a sleep changes nothing.
    clock->slept = std::chrono::nanoseconds (30s) + 200ms;
    backend.stop();
    EXPECT_EQ (sink.waitForEvents (3).size(), 3u);
}

//==============================================================================
/** One framing: the table line, the descriptor, what goes to the node and what comes back. */
struct FramingRow
{
    const char* name;
    Bytes descriptor;
    const char* tableOptions;
    std::size_t writtenSize;
    std::uint8_t writtenFirst; // byte 0 of each write
    bool answerWithoutNumber;  // the device's input lacks the leading report number
    std::uint8_t reportId;     // numbered framing
};

void PrintTo (const FramingRow& row, std::ostream* out)
{
    *out << row.name;
}

class TransferThroughHidraw : public RealDevices, public testing::WithParamInterface<FramingRow>
{
};

TEST_P (TransferThroughHidraw, SendsExactlyTheConvertedPictureAndUnderstandsTheAnswers)
{
    const auto& row = GetParam();
    setTable (std::string ("fffe:0008 type=8") + row.tableOptions + "\n");
    FakeHidraw::Description description;
    description.descriptor = row.descriptor;
    FakeHidraw controller (testbed, description);

    // The controller's own logic answers; its 64-byte answers go out as this framing's
    // input reports.
    std::mutex modelMutex;
    sim::ControllerModel model;
    controller.setResponder (
        [&] (FakeHidraw& device, const Bytes& written)
        {
            Bytes report (written.end() - 64, written.end());
            report[0] = 0;
            sim::Reaction reaction;
            {
                const std::lock_guard<std::mutex> lock (modelMutex);
                reaction = model.receive (report.data(), report.size());
            }
            for (auto answer : reaction.answers)
            {
                // A result comes once the controller has checked and stored the picture, not
                // the moment the last report is in.
                const bool result = answer[1] >= 0xDC;
                if (row.answerWithoutNumber)
                    answer.erase (answer.begin());
                else
                    answer[0] = row.reportId;
                device.sendInput (answer, result ? 20ms : 0ms);
            }
        });
    controller.plugIn();

    const auto converted = folder.path() + "/converted.jpg";
    const auto convert =
        test::runToEnd ({BREVANE_CLI_PATH, "convert", BREVANE_SAMPLE_PICTURE, "-o", converted});
    ASSERT_EQ (convert.status, 0) << convert.err;

    const auto send =
        test::runToEnd ({BREVANE_CLI_PATH, "send", "--trace", BREVANE_SAMPLE_PICTURE});
    EXPECT_EQ (send.status, 0) << send.err;
    EXPECT_EQ (send.out, "Transferring image...\nTransfer success.\n");
    EXPECT_EQ (send.err.rfind ("kelhidcom: " + controller.devnode() + " fffe:0008: ok\n", 0), 0u);

    const auto expected = test::fileBytes (converted);
    {
        const std::lock_guard<std::mutex> lock (modelMutex);
        const auto& stored = model.storedJpeg();
        ASSERT_EQ (stored.getSize(), expected.size());
        EXPECT_EQ (std::memcmp (stored.getData(), expected.data(), expected.size()), 0);
    }
    const auto written = controller.written();
    ASSERT_GT (written.size(), 2u);
    for (const auto& bytes : written)
    {
        ASSERT_EQ (bytes.size(), row.writtenSize);
        ASSERT_EQ (bytes[0], row.writtenFirst);
    }

    // The trace shows what the program handed over and got back, before any framing: 64
    // bytes each way, the answer code at byte 1.
    std::vector<std::string> sent, answered, ignoredLines;
    std::istringstream lines (send.err);
    for (std::string line; std::getline (lines, line);)
        (line[0] == '>' ? sent : line[0] == '<' ? answered : ignoredLines).push_back (line);
    ASSERT_EQ (sent.size(), written.size());
    const auto asTraced = [] (const Bytes& report)
    {
        std::string text = ">";
        char digits[4];
        for (auto b : report)
        {
            std::snprintf (digits, sizeof (digits), " %02x", b);
            text += digits;
        }
        return text;
    };
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        Bytes report (written[i].end() - 64, written[i].end());
        report[0] = 0;
        ASSERT_EQ (sent[i], asTraced (report)) << "report " << i;
    }
    ASSERT_EQ (answered.size(), 4u);
    for (const auto& answer : answered)
        EXPECT_EQ (answer.size(), 1 + 64 * 3) << answer;
    char number[4];
    std::snprintf (number, sizeof (number), "%02x", row.reportId); // numbered input: as read
    EXPECT_EQ (answered[0].substr (0, 7), "< " + std::string (number) + " d8");
    EXPECT_EQ (answered[3].substr (0, 7), "< " + std::string (number) + " dc");
}

INSTANTIATE_TEST_SUITE_P (
    Framings, TransferThroughHidraw,
    testing::Values (
        FramingRow{"IdByte", test::DescriptorBuilder::unnumbered (63, 63), "", 64, 0x00, true, 0},
        FramingRow{"Payload", test::DescriptorBuilder::unnumbered (64, 64), "", 65, 0x00, false, 0},
        FramingRow{"Numbered", test::DescriptorBuilder::numbered ({{5, 63, 63}}), " report-id=5",
                   64, 0x05, false, 5}),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
} // namespace brevane

/*
 * Checks that the guard which takes the lock for a name is its only holder until it is destroyed,
 * and that only the holder can open the endpoint. Requests travel as 32-bit numbers from the
 * static send(), which finds the endpoint by name alone, through a Unix datagram socket to the
 * holder's receive(). Further cases cover the leftovers of a killed copy, a sender with foreign
 * credentials and a runtime folder with loose permissions. The cases share one lock name and one
 * folder, so the folder is emptied before and after each.
 */
#include "instance/InstanceGuard.h"
#include "helpers/Process.h"
#include "helpers/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brevane
{
namespace
{
const juce::String name = "Guard Test";

/** The program's private runtime folder (ProgramEnvironment), empty for each test. */
class InstanceGuardTest : public testing::Test
{
protected:
    void SetUp() override { test::makeEmptyFolder (runtime); }
    void TearDown() override { test::makeEmptyFolder (runtime); }

    const std::string runtime = test::runtimeFolder();
};

TEST_F (InstanceGuardTest, OnlyOneHolderAtATimeAndReleasedWithItsOwner)
{
    auto first = std::make_unique<InstanceGuard> (name);
    ASSERT_TRUE (first->isHeld());
    InstanceGuard second (name);
    EXPECT_FALSE (second.isHeld());
    EXPECT_FALSE (second.openEndpoint());
    EXPECT_TRUE (InstanceGuard ("Another Name").isHeld());

    // The refused guard, second, is still alive here, so the success below also shows that a
    // failed attempt keeps no claim on the lock.
    first.reset();
    EXPECT_TRUE (InstanceGuard (name).isHeld());
}

TEST_F (InstanceGuardTest, StaleFilesOfACrashedCopyDoNotBlockAStart)
{
    // A copy killed outright leaves its lock and socket files behind, but not its lock.
    test::Process crashed ({"/bin/sh", "-c", "exec 9>\"$0\" && flock 9 && kill -9 $$",
                            InstanceGuard::lockPath (name).toStdString()});
    // A flock() lock ends when the last descriptor of its open file closes, so it is sure to be
    // gone only once the process has exited.
    ASSERT_TRUE (crashed.waitForExit (std::chrono::seconds (10)).has_value());
    close (open (InstanceGuard::endpointPath (name).toRawUTF8(), O_CREAT | O_WRONLY, 0600));

    InstanceGuard guard (name);
    EXPECT_TRUE (guard.isHeld());
    EXPECT_TRUE (guard.openEndpoint());
}

TEST_F (InstanceGuardTest, EndpointTakesRequestsOfTheSameUserInOrder)
{
    InstanceGuard guard (name);
    ASSERT_TRUE (guard.openEndpoint());
    // On an empty queue receive() must come back with nothing instead of waiting; a blocking read
    // would hang the test here.
    EXPECT_FALSE (guard.receive().has_value());

    EXPECT_TRUE (InstanceGuard::send (name, 0x8001));
    EXPECT_TRUE (InstanceGuard::send (name, 0x1234));
    EXPECT_EQ (guard.receive(), std::optional<std::uint32_t> (0x8001));
    EXPECT_EQ (guard.receive(), std::optional<std::uint32_t> (0x1234));
    EXPECT_FALSE (guard.receive().has_value());
}

TEST_F (InstanceGuardTest, NoEndpointToSendToWithoutARunningCopy)
{
    EXPECT_FALSE (InstanceGuard::send (name, 0x8001));
}

TEST_F (InstanceGuardTest, RequestFromAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only a privileged sender can claim another user's credentials";

    InstanceGuard guard (name);
    ASSERT_TRUE (guard.openEndpoint());

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, InstanceGuard::endpointPath (name).toRawUTF8());

    std::uint32_t message = 0x8001;
    iovec data{&message, sizeof (message)};
    // CMSG_SPACE includes the padding the buffer needs, while cmsg_len below takes CMSG_LEN, which
    // leaves the trailing padding out.
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (ucred))]{};
    msghdr header{};
    header.msg_name = &address;
    header.msg_namelen = sizeof (address);
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof (control);
    auto* c = CMSG_FIRSTHDR (&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN (sizeof (ucred));
    const ucred stranger{getpid(), 4242, 4242};
    std::memcpy (CMSG_DATA (c), &stranger, sizeof (stranger));

    const int sock = socket (AF_UNIX, SOCK_DGRAM, 0);
    // Sending succeeds even with the stranger's credentials; the refusal happens on the receiving
    // side, where the next check looks for it.
    ASSERT_EQ (sendmsg (sock, &header, 0), static_cast<ssize_t> (sizeof (message)));
    close (sock);

    EXPECT_FALSE (guard.receive().has_value());
    EXPECT_TRUE (InstanceGuard::send (name, 0x8001)); // the owner is still heard afterwards
    EXPECT_EQ (guard.receive(), std::optional<std::uint32_t> (0x8001));
}

TEST_F (InstanceGuardTest, RuntimeFolderOpenToOthersIsNotUsed)
{
    chmod (runtime.c_str(), 0777);
    const auto folder = InstanceGuard::runtimeFolder();
    EXPECT_NE (folder.toStdString(), runtime);
    EXPECT_EQ (folder, "/tmp/brevane-" + juce::String (geteuid()));

    struct stat info
    {
    };
    ASSERT_EQ (stat (folder.toRawUTF8(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits to compare.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

} // namespace
} // namespace brevane

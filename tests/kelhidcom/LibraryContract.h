#pragma once

// The library's contract as its users see it through the nine functions, one suite for every
// system's virtual devices. A system instantiates it with a description of its devices:
//
//     struct Devices
//     {
//         using Directory = ...; // a private device directory, named to the library
//         using Peer = ...;      // the device side, played by the test
//         using Recorder = ...;  // where the notices go
//         static bool allTaken (Peer&); // true once the library has read all the peer sent
//         static constexpr const char* name = ...;
//     };
//     INSTANTIATE_TYPED_TEST_SUITE_P (Virtual, LibraryContract, Devices, DevicesName);
#include "helpers/NoticeLog.h"
#include <kelhidcom/KelHidCom.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace brevane
{

/** 64 bytes counting up from @p marker. */
inline std::array<std::uint8_t, 64> reportWith (std::uint8_t marker)
{
    std::array<std::uint8_t, 64> report{};
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t> (marker + i);
    return report;
}

/** Names each instantiation after its devices. */
struct DevicesName
{
    template <typename Devices>
    static std::string GetName (int)
    {
        return Devices::name;
    }
};

template <typename Devices>
class LibraryContract : public test::LibraryTestOf<typename Devices::Recorder>
{
protected:
    using Peer = typename Devices::Peer;
    typename Devices::Directory directory;
};

TYPED_TEST_SUITE_P (LibraryContract);

TYPED_TEST_P (LibraryContract, AnnouncesArrivalsAndRemovalsAndNeverGivesANumberTwice)
{
    using namespace std::chrono_literals;
    this->startLibrary();
    typename TestFixture::Peer first (this->directory.path(), 8, "first");
    typename TestFixture::Peer second (this->directory.path(), 8, "second");

    const auto plugged = std::chrono::steady_clock::now();
    ASSERT_TRUE (first.plugIn());
    ASSERT_TRUE (this->recorder.waitFor (test::arrival, 1));
    // Seen within 250 ms; the bound here leaves room for a loaded machine.
    EXPECT_LT (std::chrono::steady_clock::now() - plugged, 1000ms);

    first.unplug();
    ASSERT_TRUE (this->recorder.waitFor (test::removal, 1));
    EXPECT_EQ (HID_GetDeviceType (0), -1);
    EXPECT_EQ (HID_Write (0, reportWith (0).data(), 64), 0);

    // Plugged in again under the same name, it is a new device with a new number.
    ASSERT_TRUE (first.plugIn());
    ASSERT_TRUE (this->recorder.waitFor (test::arrival, 2));
    ASSERT_TRUE (second.plugIn());
    ASSERT_TRUE (this->recorder.waitFor (test::arrival, 3));

    EXPECT_EQ (test::listed(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ (this->recorder.notices(), (std::vector<test::Notice>{{test::arrival, 0, {}},
                                                                    {test::removal, 0, {}},
                                                                    {test::arrival, 1, {}},
                                                                    {test::arrival, 2, {}}}));
    ASSERT_NE (HID_Write (1, reportWith (7).data(), 64), 0);
    ASSERT_TRUE (first.waitForReports (1));
}

TYPED_TEST_P (LibraryContract, KeepsEachReportAsItCameAndDropsEmptyOrOverlongOnes)
{
    typename TestFixture::Peer peer (this->directory.path());
    ASSERT_TRUE (peer.plugIn());
    this->startLibrary();
    ASSERT_TRUE (peer.waitForConnections (1));

    const std::vector<std::size_t> sizes{64, 63, 62, 1, 0, 65, 1000, 64};
    for (std::size_t i = 0; i < sizes.size(); ++i)
    {
        std::vector<std::uint8_t> message (sizes[i], static_cast<std::uint8_t> (0xA0 + i));
        ASSERT_TRUE (peer.send (message.data(), message.size()));
    }
    ASSERT_TRUE (this->recorder.waitFor (test::input, 5));
    ASSERT_TRUE (TypeParam::allTaken (peer));

    const std::vector<std::pair<std::int32_t, std::uint8_t>> expected{
        {64, 0xA0}, {63, 0xA1}, {62, 0xA2}, {1, 0xA3}, {64, 0xA7}};
    for (const auto& [size, fill] : expected)
    {
        std::array<std::uint8_t, 64> buffer{};
        std::int32_t count = 64;
        EXPECT_NE (HID_Input (0, buffer.data(), &count), 0);
        ASSERT_EQ (count, size);
        EXPECT_EQ (buffer[0], fill);
        EXPECT_EQ (buffer[static_cast<std::size_t> (size - 1)], fill);
    }

    std::array<std::uint8_t, 64> buffer{};
    std::int32_t count = 64;
    EXPECT_EQ (HID_Input (0, buffer.data(), &count), 0);
    EXPECT_EQ (count, 0);
    count = 64;
    EXPECT_EQ (HID_Input (7, buffer.data(), &count), 0);
    EXPECT_EQ (count, 0);
    EXPECT_EQ (HID_Input (0, buffer.data(), nullptr), 0);
    EXPECT_EQ (this->recorder.count (test::input), 5u);
}

TYPED_TEST_P (LibraryContract, StopDisconnectsEveryDeviceWithoutNoticesAndStartBeginsAgainAtZero)
{
    typename TestFixture::Peer peer (this->directory.path());
    ASSERT_TRUE (peer.plugIn());
    this->startLibrary();
    ASSERT_TRUE (peer.waitForConnections (1));
    ASSERT_TRUE (peer.sendAnswer (0xD8));
    ASSERT_TRUE (this->recorder.waitFor (test::input, 1));
    const auto before = this->recorder.notices().size();

    HID_Stop();
    EXPECT_TRUE (peer.waitForDisconnection());
    EXPECT_EQ (this->recorder.notices().size(), before);
    EXPECT_TRUE (test::listed().empty());
    EXPECT_EQ (HID_GetDeviceType (0), -1);
    EXPECT_EQ (HID_Write (0, reportWith (0).data(), 64), 0);

    ASSERT_NE (HID_Start(), 0);
    EXPECT_EQ (test::listed(), std::vector<std::int32_t>{0});
    ASSERT_TRUE (peer.waitForConnections (2));
    std::array<std::uint8_t, 64> buffer{};
    std::int32_t count = 64;
    EXPECT_EQ (HID_Input (0, buffer.data(), &count), 0); // the old test::input went with the stop
    EXPECT_EQ (this->recorder.notices().back(), (test::Notice{test::arrival, 0, {}}));
}

TYPED_TEST_P (LibraryContract, WritesExactlySixtyFourBytesToAPresentDeviceOnly)
{
    typename TestFixture::Peer peer (this->directory.path());
    ASSERT_TRUE (peer.plugIn());
    this->startLibrary();

    const auto report = reportWith (0x11);
    EXPECT_EQ (HID_Write (0, report.data(), 63), 0);
    EXPECT_EQ (HID_Write (0, nullptr, 64), 0);
    EXPECT_EQ (HID_Write (5, report.data(), 64), 0);
    EXPECT_NE (HID_Write (0, report.data(), 64), 0);

    ASSERT_TRUE (peer.waitForReports (1));
    const auto received = peer.received();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0], typename TestFixture::Peer::Report (report.begin(), report.end()));
}

TYPED_TEST_P (LibraryContract, NeedsInitialisingBeforeItStarts)
{
    typename TestFixture::Peer peer (this->directory.path());
    ASSERT_TRUE (peer.plugIn());
    EXPECT_EQ (HID_Start(), 0);
    EXPECT_TRUE (test::listed().empty());
}

REGISTER_TYPED_TEST_SUITE_P (LibraryContract, AnnouncesArrivalsAndRemovalsAndNeverGivesANumberTwice,
                             KeepsEachReportAsItCameAndDropsEmptyOrOverlongOnes,
                             StopDisconnectsEveryDeviceWithoutNoticesAndStartBeginsAgainAtZero,
                             WritesExactlySixtyFourBytesToAPresentDeviceOnly,
                             NeedsInitialisingBeforeItStarts);

} // namespace brevane

#pragma once

#include <cstdint>

namespace brevane
{

/** The state of the device operation in progress; the numbers are shared with the command
    thread, which tests for sendingData and writes the two result states. */
enum TransferState : std::int32_t
{
    idle = 0,
    awaitTransferAck1 = 1,
    awaitTransferAck2 = 2,
    awaitDeleteAck1 = 3,
    awaitDeleteAck2 = 4,
    sendingData = 5,
    awaitTransferResult1 = 6,
    awaitTransferResult2 = 7,
    awaitDeleteResult1 = 8,
    awaitDeleteResult2 = 9,
};

constexpr bool isTransferState (std::int32_t s) noexcept
{
    return s == awaitTransferAck1 || s == awaitTransferAck2 || s == sendingData ||
           s == awaitTransferResult1 || s == awaitTransferResult2;
}

constexpr bool isDeleteState (std::int32_t s) noexcept
{
    return s == awaitDeleteAck1 || s == awaitDeleteAck2 || s == awaitDeleteResult1 ||
           s == awaitDeleteResult2;
}

} // namespace brevane

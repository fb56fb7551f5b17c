#pragma once

#include <utility>

#include <windows.h>

namespace brevane::kelhidcom
{

/** Owns one Windows handle and closes it when it goes, so that no early return leaks one. The
    system's calls say "none" with a null handle or with INVALID_HANDLE_VALUE, depending on the
    call; both mean none here. */
class UniqueHandle
{
public:
    UniqueHandle() = default;
    explicit UniqueHandle (HANDLE handleToOwn) noexcept
        : handle (handleToOwn)
    {
    }
    UniqueHandle (UniqueHandle&& other) noexcept
        : handle (other.release())
    {
    }
    UniqueHandle& operator= (UniqueHandle&& other) noexcept
    {
        reset (other.release());
        return *this;
    }
    UniqueHandle (const UniqueHandle&) = delete;
    UniqueHandle& operator= (const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return handle; }
    bool valid() const noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

    /** Gives up ownership: the caller closes what this returns. */
    HANDLE release() noexcept { return std::exchange (handle, nullptr); }

    /** Closes what it owns and owns @p handleToOwn instead. */
    void reset (HANDLE handleToOwn = nullptr) noexcept
    {
        if (valid())
            CloseHandle (handle);
        handle = handleToOwn;
    }

private:
    HANDLE handle = nullptr;
};

} // namespace brevane::kelhidcom

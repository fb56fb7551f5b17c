#pragma once

#include <utility>

#include <unistd.h>

namespace brevane::kelhidcom
{

/** Owns one file descriptor and closes it when it goes, so that no early return leaks one;
    -1 when it owns none. */
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd (int fdToOwn) noexcept
        : fd (fdToOwn)
    {
    }
    UniqueFd (UniqueFd&& other) noexcept
        : fd (other.release())
    {
    }
    UniqueFd& operator= (UniqueFd&& other) noexcept
    {
        reset (other.release());
        return *this;
    }
    UniqueFd (const UniqueFd&) = delete;
    UniqueFd& operator= (const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd; }
    bool valid() const noexcept { return fd >= 0; }

    /** Gives up ownership: the caller closes what this returns. */
    int release() noexcept { return std::exchange (fd, -1); }

    /** Closes what it owns and owns @p fdToOwn instead. */
    void reset (int fdToOwn = -1) noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = fdToOwn;
    }

private:
    int fd = -1;
};

} // namespace brevane::kelhidcom

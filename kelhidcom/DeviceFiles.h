#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane::kelhidcom
{

/** The device type of a device file in the device directory named `<type>-<label><suffix>`
    (type: decimal, at most 2^31 - 1; label: 1 to 32 of A-Z a-z 0-9 _ -); nothing for any other
    name. Each system's backend has its own suffix for the kind of file it connects through. */
std::optional<std::int32_t> deviceTypeOfName (const std::string& name, std::string_view suffix);

/** What a backend knows about the device file under one name. Identity tells a file made anew
    under the same name from the one before (each system has its own). */
template <typename Identity>
struct DeviceFile
{
    Identity identity;
    std::chrono::steady_clock::time_point firstSeen;
    bool settled = false;   // connected once, or given up on: not tried again
    bool connected = false; // its connection is open
    bool replaced = false;  // deleted while connected: whatever the name holds next is new
};

/** One look at the device directory: @p present holds the device files there now (name and
    type, in any order). Forgets the names that have gone, connected or not, so that a file made
    under one later is new; starts afresh with a file that is new or made anew (another identity
    under its name); and calls @p attempt (name, type, file) for each file not settled yet, in
    the order of their names, so that devices present together arrive in that order. A file that
    still cannot be connected @p retryWindow after it was first seen is given up on until it is
    made anew. @p identityOf (name) gives a file's identity, or nothing when it is no device file
    (gone meanwhile, or not of the kind its backend connects through). */
template <typename Identity, typename IdentityOf, typename Attempt>
void lookAtDeviceFiles (std::map<std::string, DeviceFile<Identity>>& files,
                        std::vector<std::pair<std::string, std::int32_t>> present,
                        IdentityOf identityOf, Attempt attempt,
                        std::chrono::milliseconds retryWindow)
{
    std::sort (present.begin(), present.end());

    for (auto it = files.begin(); it != files.end();)
    {
        const auto& name = it->first;
        const bool stillThere = std::any_of (present.begin(), present.end(),
                                             [&name] (const auto& p) { return p.first == name; });
        it = stillThere ? std::next (it) : files.erase (it);
    }

    const auto now = std::chrono::steady_clock::now();
    for (const auto& [name, type] : present)
    {
        const std::optional<Identity> identity = identityOf (name);
        if (!identity)
        {
            files.erase (name);
            continue;
        }

        auto found = files.find (name);
        if (found == files.end() || !(found->second.identity == *identity))
            found = files.insert_or_assign (name, DeviceFile<Identity>{*identity, now}).first;

        auto& file = found->second;
        if (!file.settled && !attempt (name, type, file) && now - file.firstSeen > retryWindow)
            file.settled = true;
    }
}

} // namespace brevane::kelhidcom

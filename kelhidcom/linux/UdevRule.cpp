/*
 * Builds the text of a udev rules file from the device table: a comment header, then one rule line
 * for each distinct vendor and product pair. The name check stands apart and the builder does not
 * call it, so a group has to pass it first: the text takes the name as it is.
 */
#include "linux/UdevRule.h"

#include <algorithm>
#include <set>
#include <utility>

namespace brevane::kelhidcom
{

bool isGroupName (const std::string& group)
{
    if (group.empty() || group.size() > 32 || group[0] == '-')
        return false;
    // The ranges are spelled out so that the locale plays no part. Quotes, commas and line breaks
    // fail, so a name that passes cannot end the quoted GROUP value.
    return std::all_of (group.begin(), group.end(),
                        [] (char c)
                        {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
                        });
}

std::string udevRuleText (const DeviceTable& table, const std::optional<std::string>& group)
{
    // 71: after the seat rules set up uaccess (70-uaccess.rules), before they act on it
    // (73-seat-late.rules).
    std::string text = std::string ("# Brevane: access to the controllers of the device table.\n"
                                    "# Put this file at ") +
                       udevRulePath +
                       ", then apply it with\n"
                       "#   sudo udevadm control --reload && sudo udevadm trigger\n"
                       "# or unplug the controller and plug it in again.\n";
    if (group)
        text += "# Members of the group " + *group +
                " get access too, also from sessions that are not the local seat.\n";

    std::set<std::pair<std::uint16_t, std::uint16_t>> written;
    for (const auto& entry : table.entries())
    {
        // A second entry with the same pair fails to insert and adds no duplicate line.
        if (!written.insert ({entry.vendor, entry.product}).second)
            continue;
        // Cut below as four characters, a separator and the rest.
        const auto id = deviceIdText (entry.vendor, entry.product);
        text += "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + id.substr (0, 4) +
                "\", ATTRS{idProduct}==\"" + id.substr (5) + "\", TAG+=\"uaccess\"";
        if (group)
            text += ", GROUP=\"" + *group + "\", MODE=\"0660\"";
        text += "\n";
    }
    if (written.empty())
        text += "# The device table lists no device yet: add the controller with\n"
                "#   brevane-cli add-device VVVV:PPPP\n";
    return text;
}

} // namespace brevane::kelhidcom

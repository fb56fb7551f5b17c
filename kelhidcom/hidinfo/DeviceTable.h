#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::kelhidcom
{

/** How the 64-byte reports of the nine functions map to a device's hidraw reports. */
enum class FramingMode
{
    automatic, // from the report descriptor
    idByte,    // unnumbered 63-byte reports: byte 0 of each report is the report number 0
    payload    // unnumbered 64-byte reports: a report number 0 goes in front of the 64 bytes
};

/** A top-level collection's usage page and usage. */
struct Usage
{
    std::uint16_t page = 0;
    std::uint16_t id = 0;

    bool operator== (const Usage& other) const noexcept
    {
        return page == other.page && id == other.id;
    }
};

/** One line of the device table: a device the library may open, and how. */
struct TableEntry
{
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::int32_t type = 0;
    std::optional<int> interfaceNumber;
    std::optional<Usage> usage;
    FramingMode framing = FramingMode::automatic;
    std::optional<std::uint8_t>
        reportId; // numbered framing with this report, whatever framing says
    std::string name;
    std::string origin; // FILE:LINE

    /** The device key: vendor, product, interface and usage. */
    bool sameDevice (const TableEntry& other) const noexcept;

    /** True when a HID interface with these properties is this entry's device. */
    bool matches (std::uint16_t vendorId, std::uint16_t productId, std::optional<int> interface,
                  std::optional<Usage> topUsage) const noexcept;
};

/** One line of a table file read: an entry, nothing (blank or comment), or why it cannot be
    read. */
struct TableLine
{
    std::optional<TableEntry> entry;
    std::string problem; // empty unless the line cannot be read
};

/** Reads one line of a table file (without its line feed). */
TableLine parseTableLine (std::string_view line);

/** A line that could not be read, as `FILE:LINE: REASON`. */
struct TableProblem
{
    std::string file;
    int line = 0;
    std::string reason;

    /** `FILE:LINE: REASON`, or `FILE: REASON` for a file that cannot be read at all; safe to
        print (printableText), since the reason quotes the file's own bytes. */
    std::string text() const;
};

/** @p text safe to show on a terminal: each control byte (NUL, escape and the rest below 0x20,
    DEL, the C1 controls) and each byte that is not part of a UTF-8 character becomes `\xNN`, so
    that nothing cuts a line short or reaches the terminal as a control sequence. */
std::string printableText (std::string_view text);

/** The devices that the library opens. A later entry for the same device key replaces an
    earlier one. */
class DeviceTable
{
public:
    /** Adds @p entry, replacing an entry for the same device. */
    void add (TableEntry entry);

    /** Adds every readable line of @p text (the contents of @p file); each line that cannot be
        read goes to @p problems and is skipped. */
    void addText (std::string_view text, const std::string& file,
                  std::vector<TableProblem>& problems);

    /** The entry for a HID interface: of the entries that match, the one that names the most
        (interface, usage), the later one on a tie. Null when none matches. */
    const TableEntry* find (std::uint16_t vendor, std::uint16_t product,
                            std::optional<int> interfaceNumber,
                            std::optional<Usage> usage) const noexcept;

    /** True when some entry names this vendor and product. */
    bool names (std::uint16_t vendor, std::uint16_t product) const noexcept;

    const std::vector<TableEntry>& entries() const noexcept { return list; }
    bool empty() const noexcept { return list.empty(); }

private:
    std::vector<TableEntry> list;
};

// Where the tables are is the system's own (linux/DeviceTablePlaces.cpp,
// windows/DeviceTablePlaces.cpp).

/** The most of a table file that is read. */
static constexpr std::size_t maxTableFileBytes = 1 << 20;

/** Reads a table file whole; false with the reason when it cannot be read (not a regular file,
    larger than maxTableFileBytes, or the system's error). */
bool readTableFile (const std::string& path, std::string& text, std::string& whyNot);

/** The folder of the tables shipped with the program: share/kelhidcom/devices.d under the prefix
    the running program is installed in (Linux); devices.d beside the program (Windows). */
std::string shippedTableFolder();

/** The table files in the order they are read: the shipped folder, the administrator's
    folder (each `*.conf` in name order), then the user's file; only the file named by
    KELHIDCOM_DEVICE_TABLE when that is set and not empty. Files that do not exist are left
    out. The administrator's folder is /etc/kelhidcom/devices.d on Linux,
    %PROGRAMDATA%\kelhidcom\devices.d on Windows. */
std::vector<std::string> tableFiles();

/** The file that add-device writes: KELHIDCOM_DEVICE_TABLE when set and not empty, else
    $XDG_CONFIG_HOME/kelhidcom/devices.conf (~/.config when XDG_CONFIG_HOME is unset) on Linux,
    %APPDATA%\kelhidcom\devices.conf on Windows. */
std::string userTablePath();

/** Reads the table files; each line that cannot be read goes to @p problems. */
DeviceTable loadDeviceTable (std::vector<TableProblem>& problems);

/** The line that describes @p entry in a table file (vendor, product, type, interface,
    usage, framing and report ID when not the defaults; name when set). */
std::string tableLineFor (const TableEntry& entry);

/** `vvvv:pppp`: lower-case hex, four digits each. */
std::string deviceIdText (std::uint16_t vendor, std::uint16_t product);

/** `pppp:uuuu`: lower-case hex, four digits each. */
std::string usageText (Usage usage);

/** Reads `VVVV:PPPP` (hex, 1 to 4 digits each, any case). */
std::optional<std::pair<std::uint16_t, std::uint16_t>> parseIdPair (std::string_view text);

} // namespace brevane::kelhidcom

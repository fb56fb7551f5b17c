#pragma once

#include "hidinfo/Access.h"
#include "hidinfo/DeviceTable.h"
#include "hidinfo/ReportLengths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevane::kelhidcom
{

/** One HID interface as Windows describes it. */
struct HidInterface
{
    std::string path; // the interface path, in UTF-8
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::optional<int> interfaceNumber;
    std::optional<Usage> usage; // the top-level collection's
    ReportLengths lengths;
    std::string manufacturer;
    std::string productName;
    std::string serial;
};

/** The interface paths of the HID devices present, in the system's order. Through SetupAPI:
    the configuration manager's interface list is not there on every system that runs this. */
std::vector<std::string> listHidInterfacePaths();

/** Describes the interface at @p path, but for its strings. It is opened without access to
    its reports, which needs no right and takes nothing from the program that uses it, and only
    the HID driver's own records of it are read. Nothing when it has gone or is not a HID
    interface. */
std::optional<HidInterface> describeHidInterface (const std::string& path);

/** Adds the maker, product and serial strings, which the device itself is asked for (each
    empty when it does not answer). */
void addDeviceStrings (HidInterface& device);

/** The system's text for an error code, without its line end. */
std::string systemErrorText (unsigned long error);

/** What a failure to open a HID interface for reading and writing means: in use (held by a
    program that shares it with none), or cannot be opened with the system's text. Nothing when
    the device has gone. */
std::optional<Diagnosis> diagnoseOpenFailure (unsigned long error);

/** What `list --verbose` shows of @p device, framed as for @p entry. */
DeviceDetails detailsOf (const HidInterface& device, const TableEntry& entry);

} // namespace brevane::kelhidcom

// HID interfaces on Windows, through SetupAPI and hid.dll.
#include "windows/Discovery.h"

#include "windows/UniqueHandle.h"

#include <algorithm>
#include <filesystem>

#include <windows.h>

#include <setupapi.h>

// hidsdi.h brings hidpi.h with what it needs first.
extern "C"
{
#include <hidsdi.h>
}

namespace brevane::kelhidcom
{
namespace
{
// A path holds UTF-16 on Windows, so this conversion does not pass through the ANSI code page.
std::string utf8 (const wchar_t* text)
{
    return std::filesystem::path (text).u8string();
}

/** A string of the device, or empty; HidD_Get*String allow at most 4093 characters. */
template <typename Query>
std::string deviceString (HANDLE device, Query query)
{
    wchar_t text[256] = {};
    // The query is told of 510 of the 512 bytes, so the last character stays zero and ends the
    // text even when the rest is filled.
    if (!query (device, text, sizeof (text) - sizeof (wchar_t)))
        return {};
    return utf8 (text);
}

/** The report IDs that the reports of one kind carry, from their button and value caps. */
void addReportIds (HIDP_REPORT_TYPE kind, USHORT buttons, USHORT values,
                   PHIDP_PREPARSED_DATA parsed, std::vector<std::uint8_t>& ids)
{
    // ID 0 means that the reports carry no ID byte. Several caps can share one ID, and the input
    // and output passes fill the same list, so the search drops repeats across both.
    const auto add = [&ids] (UCHAR id)
    {
        if (id != 0 && std::find (ids.begin(), ids.end(), id) == ids.end())
            ids.push_back (id);
    };
    std::vector<HIDP_BUTTON_CAPS> buttonCaps (buttons);
    // The count goes in as the room in the array and comes back as the number of caps written,
    // which is what the loop runs over. A kind without buttons skips the call.
    if (buttons > 0 &&
        HidP_GetButtonCaps (kind, buttonCaps.data(), &buttons, parsed) == HIDP_STATUS_SUCCESS)
        for (USHORT i = 0; i < buttons; ++i)
            add (buttonCaps[i].ReportID);
    std::vector<HIDP_VALUE_CAPS> valueCaps (values);
    if (values > 0 &&
        HidP_GetValueCaps (kind, valueCaps.data(), &values, parsed) == HIDP_STATUS_SUCCESS)
        for (USHORT i = 0; i < values; ++i)
            add (valueCaps[i].ReportID);
}

// Fills in the usage, the report lengths and the IDs of input and output reports. When it returns
// false, info is unchanged.
bool readCaps (HANDLE device, HidInterface& info)
{
    PHIDP_PREPARSED_DATA parsed = nullptr;
    if (!HidD_GetPreparsedData (device, &parsed))
        return false;
    HIDP_CAPS caps{};
    const bool good = HidP_GetCaps (parsed, &caps) == HIDP_STATUS_SUCCESS;
    // No return inside this block: the parsed data has to reach the single release below whether
    // or not the caps could be read.
    if (good)
    {
        info.usage = Usage{caps.UsagePage, caps.Usage};
        info.lengths.input = caps.InputReportByteLength;
        info.lengths.output = caps.OutputReportByteLength;
        info.lengths.feature = caps.FeatureReportByteLength;
        addReportIds (HidP_Input, caps.NumberInputButtonCaps, caps.NumberInputValueCaps, parsed,
                      info.lengths.reportIds);
        addReportIds (HidP_Output, caps.NumberOutputButtonCaps, caps.NumberOutputValueCaps, parsed,
                      info.lengths.reportIds);
        // Sorted once both kinds are in, so the order does not depend on the caps: input ID 3
        // followed by output ID 1 ends as 1, 3.
        std::sort (info.lengths.reportIds.begin(), info.lengths.reportIds.end());
    }
    HidD_FreePreparsedData (parsed);
    return good;
}

// Errors that mean the device is no longer there, as opposed to one that is present but refuses to
// open.
bool gone (DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NO_SUCH_DEVINST ||
           error == ERROR_DEV_NOT_EXIST;
}
} // namespace

std::vector<std::string> listHidInterfacePaths()
{
    std::vector<std::string> paths;
    GUID hidClass{};
    HidD_GetHidGuid (&hidClass);
    const HDEVINFO set =
        SetupDiGetClassDevsW (&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;

    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof (item);
    std::vector<std::uint8_t> buffer;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces (set, nullptr, &hidClass, i, &item); ++i)
    {
        DWORD needed = 0;
        // This call has no buffer and is expected to fail; only the byte count it leaves in needed
        // matters. That stays 0 if the size could not be learnt, and the item is then skipped.
        SetupDiGetDeviceInterfaceDetailW (set, &item, nullptr, 0, &needed, nullptr);
        if (needed < sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        buffer.assign (needed, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*> (buffer.data());
        // SetupAPI wants the size of the fixed structure here, not of the whole buffer; the path
        // runs on into the bytes behind it.
        detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW (set, &item, detail, needed, nullptr, nullptr))
            paths.push_back (utf8 (detail->DevicePath));
    }
    SetupDiDestroyDeviceInfoList (set);
    return paths;
}

std::optional<HidInterface> describeHidInterface (const std::string& path)
{
    const auto wide = std::filesystem::u8path (path).wstring();
    const UniqueHandle opened (CreateFileW (wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!opened.valid())
        return std::nullopt;
    const HANDLE device = opened.get();

    // Made before the queries because readCaps writes straight into it. If either query fails, the
    // reset below keeps a half-filled description from reaching the caller.
    std::optional<HidInterface> info (std::in_place);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof (attributes);
    if (HidD_GetAttributes (device, &attributes) && readCaps (device, *info))
    {
        info->path = path;
        info->vendor = attributes.VendorID;
        info->product = attributes.ProductID;
        info->interfaceNumber = interfaceNumberFromPath (path);
    }
    else
        info.reset();
    return info;
}

// Opens the interface anew from its path, since describeHidInterface closes its own handle on
// return. If that fails the strings keep what they held; otherwise each is asked for separately,
// so one that fails does not cost the others.
void addDeviceStrings (HidInterface& info)
{
    const auto wide = std::filesystem::u8path (info.path).wstring();
    const UniqueHandle opened (CreateFileW (wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!opened.valid())
        return;
    const HANDLE device = opened.get();
    info.manufacturer = deviceString (device, HidD_GetManufacturerString);
    info.productName = deviceString (device, HidD_GetProductString);
    info.serial = deviceString (device, HidD_GetSerialNumberString);
}

std::string systemErrorText (unsigned long error)
{
    wchar_t* text = nullptr;
    // The system allocates the text and stores its address through the cast pointer, hence the
    // LocalFree below. Inserts are ignored because no arguments are passed for placeholders such
    // as %1.
    const auto length = FormatMessageW (
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? utf8 (text) : std::string();
    LocalFree (text);
    // The full stop goes too, so that the text can stand inside a longer message: "Access is
    // denied." and its line end become "Access is denied". If nothing is left, the number is given
    // instead.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string (error) : message;
}

std::optional<Diagnosis> diagnoseOpenFailure (unsigned long error)
{
    // Tested first, so that a device unplugged between listing and opening gives no diagnosis
    // instead of an error.
    if (gone (error))
        return std::nullopt;
    if (error == ERROR_SHARING_VIOLATION)
        return diagnoseInUse (std::nullopt); // the system does not say who holds it
    Diagnosis diagnosis;
    diagnosis.state = DeviceState::cannotOpen;
    diagnosis.cause = systemErrorText (error);
    return diagnosis;
}

DeviceDetails detailsOf (const HidInterface& device, const TableEntry& entry)
{
    DeviceDetails details;
    details.manufacturer = device.manufacturer;
    details.productName = device.productName;
    details.serial = device.serial;
    details.interfaceNumber = device.interfaceNumber;
    details.usage = device.usage;
    const auto& lengths = device.lengths;
    std::string ids;
    // The first ID brings a leading space and later ones a comma, so IDs 1 and 3 give " 1, 3",
    // which fits straight after "report IDs:" below.
    for (const auto id : lengths.reportIds)
        ids += (ids.empty() ? " " : ", ") + std::to_string (id);
    details.reports.push_back ("report lengths with the report ID byte: input " +
                               std::to_string (lengths.input) + " bytes, output " +
                               std::to_string (lengths.output) + " bytes, feature " +
                               std::to_string (lengths.feature) + " bytes");
    details.reports.push_back ("report IDs:" + (ids.empty() ? std::string (" none") : ids));
    // Worked out from the same lengths and entry that diagnose uses, so for a table device the
    // framing shown agrees with its state. survey passes a default entry when the report has none.
    const auto framing = decideFraming (lengths, entry);
    details.framing =
        framing.framing ? framing.framing->framing.text() : "none (" + framing.whyNot + ")";
    return details;
}

} // namespace brevane::kelhidcom

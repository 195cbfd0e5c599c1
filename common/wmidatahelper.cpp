// CWmiDataHelper over the hardware facts of platform/hwid.
#include "common/wmidatahelper.h"

#include <cwctype>
#include <functional>

#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/hwid/hwid.h"

using platform::HardwareInfo;
using SOUI::SStringW;

namespace {

// One answerable query. Query compares both texts, so a known WQL text with another property
// counts as unknown.
struct KnownQuery {
    const wchar_t* wql;
    const wchar_t* property;
    std::string (*fact)();
};

// Query takes the first row whose two texts match and calls only that row's function, so asking
// for one fact doesn't read the others. The texts passed by the getters below must match a row in
// everything but case, spacing included.
const KnownQuery kQueries[] = {
    {L"select * from Win32_ComputerSystemProduct", L"UUID", &HardwareInfo::ProductUuid},
    {L"select * from Win32_BIOS", L"SerialNumber", &HardwareInfo::BiosSerialNumber},
    {L"select * from Win32_Processor", L"ProcessorId", &HardwareInfo::ProcessorId},
    {L"select * from Win32_PhysicalMedia", L"SerialNumber", &HardwareInfo::DiskSerialNumber},
    {L"select * from Win32_ComputerSystem", L"Model", &HardwareInfo::ComputerModel},
    {L"select * from Win32_SystemEnclosure", L"ChassisTypes", &HardwareInfo::ChassisType},
    {L"select * from Win32_DiskDrive", L"Caption", &HardwareInfo::DiskCaption},
};

// Ordered by chassis number, starting at 1: number 9 is index 8, "Laptop". ChassisTypeName has the
// count of 24 written into its range test, so entries can't be inserted, removed or moved without
// changing what a number means or which index is valid.
const wchar_t* const kChassisNames[] = {L"Other",
                                        L"Unknown",
                                        L"Desktop",
                                        L"Low Profile Desktop",
                                        L"Pizza Box",
                                        L"Mini Tower",
                                        L"Tower",
                                        L"Portable",
                                        L"Laptop",
                                        L"Notebook",
                                        L"Hand Held",
                                        L"Docking Station",
                                        L"All in One",
                                        L"Sub Notebook",
                                        L"Space-Saving",
                                        L"Lunch Box",
                                        L"Main System Chassis",
                                        L"Expansion Chassis",
                                        L"SubChassis",
                                        L"Bus Expansion Chassis",
                                        L"Peripheral Chassis",
                                        L"Storage Chassis",
                                        L"Rack Mount Chassis",
                                        L"Sealed-Case PC"};

}  // namespace

// Nothing to connect to: the facts are files and an instruction.
CWmiDataHelper::CWmiDataHelper() : m_ready(true) {}
CWmiDataHelper::~CWmiDataHelper() = default;

// True says only that the query is known; callers must still test the list, which stays empty when
// the fact is an empty string. No query yields more than one value.
bool CWmiDataHelper::Query(const std::wstring& wql, const std::wstring& property,
                           std::vector<std::wstring>& values) {
    // Cleared before any test, so a refused query doesn't leave the caller with values from an
    // earlier one.
    values.clear();
    if (!m_ready) return false;
    for (const auto& q : kQueries) {
        if (!EqualsNoCase(wql, q.wql) || !EqualsNoCase(property, q.property)) continue;
        std::string value = q.fact();
        if (!value.empty()) values.push_back(Utf8ToWide(value));
        return true;
    }
    return false;
}

SStringW CWmiDataHelper::FirstValue(const wchar_t* wql, const wchar_t* property) {
    std::vector<std::wstring> values;
    // The empty test is needed even after a true result, because front() on an empty vector is
    // undefined.
    if (!Query(wql, property, values) || values.empty()) return SStringW();
    return SStringW(values.front());
}

// With at most one value in the list, this returns the same as FirstValue; the two would differ
// only if Query returned several.
SStringW CWmiDataHelper::LastValue(const wchar_t* wql, const wchar_t* property) {
    std::vector<std::wstring> values;
    if (!Query(wql, property, values) || values.empty()) return SStringW();
    return SStringW(values.back());
}

bool CWmiDataHelper::IsVirtualMachine(SStringW& text) {
    // Set before the tests, so the early return also leaves a valid text.
    text = L"0";
    // The disk caption alone misses virtio disks, which name no vendor; the
    // layer also asks the firmware's vendor and model.
    if (!m_ready || !HardwareInfo::IsVirtualMachine()) return false;
    text = L"1";
    return true;
}

void CWmiDataHelper::GetChassisType(SStringW& text) {
    SStringW value = LastValue(L"select * from Win32_SystemEnclosure", L"ChassisTypes");
    // A missing type is replaced by "2", which is index 1, "Unknown".
    ChassisTypeName(value.IsEmpty() ? SStringW(L"2") : value, text);
}

void CWmiDataHelper::GetComputerModel(SStringW& text) {
    text = LastValue(L"select * from Win32_ComputerSystem", L"Model");
}

SStringW CWmiDataHelper::GetBiosSerialNumber() {
    return FirstValue(L"select * from Win32_BIOS", L"SerialNumber");
}

SStringW CWmiDataHelper::GetProcessorId() {
    // The capitals differ from the table's text, which is harmless because Query ignores case.
    return FirstValue(L"Select * From Win32_Processor", L"ProcessorId");
}

SStringW CWmiDataHelper::GetDiskSerialNumber() {
    return FirstValue(L"SELECT * FROM Win32_PhysicalMedia", L"SerialNumber");
}

SStringW CWmiDataHelper::GetProductUuid() {
    return LastValue(L"select * from Win32_ComputerSystemProduct", L"UUID");
}

void CWmiDataHelper::ChassisTypeName(const SStringW& number, SStringW& text) {
    const std::wstring& s = number.str();
    long long n = 0;
    // Stops at the first non-digit or once n passes 1000, so n stays at or below 10009 and a long
    // digit string can't overflow. "12345" stops at 1234 and gives "Unknown"; text without leading
    // digits leaves n at 0, with the same result.
    for (size_t i = 0; i < s.size() && std::iswdigit(s[i]) && n <= 1000; ++i) n = n * 10 + (s[i] - L'0');
    text = (n >= 1 && n <= 24) ? kChassisNames[n - 1] : L"Unknown";
}

SStringW CWmiDataHelper::ReadConfigUuid() {
    return CUtility::GetConfigUuid();
}

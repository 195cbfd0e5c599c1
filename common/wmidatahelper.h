// CWmiDataHelper: hardware facts of this computer, asked for with the
// queries (WQL text and property name) that the device identity and its
// neighbours use, and answered from platform/hwid: DMI files, /etc/machine-id,
// CPUID and /dev/disk/by-id, only sources that every user can read, so that
// the desktop program and the service compute the same identity.
//
// Known queries (the WQL text compares without case):
//   "select * from Win32_ComputerSystemProduct", "UUID"   stable product UUID
//   "select * from Win32_BIOS", "SerialNumber"            DMI product serial
//   "Select * From Win32_Processor", "ProcessorId"        CPUID signature
//   "SELECT * FROM Win32_PhysicalMedia", "SerialNumber"   first disk's serial
//   "select * from Win32_ComputerSystem", "Model"         DMI product name
//   "select * from Win32_SystemEnclosure", "ChassisTypes" DMI chassis type
//   "select * from Win32_DiskDrive", "Caption"            first disk's vendor and model
// A fact that cannot be read is an object that is not there: the query runs
// and its list stays empty.  An object belongs to the thread that made it.
#pragma once

#include <string>
#include <vector>

#include "platform/soui/core/sstring.h"

class CWmiDataHelper {
public:
    CWmiDataHelper();
    virtual ~CWmiDataHelper();
    CWmiDataHelper(const CWmiDataHelper&) = delete;
    CWmiDataHelper& operator=(const CWmiDataHelper&) = delete;

    // Empties the list, then fills it with one text per object found.  False
    // for a query this system cannot answer.
    bool Query(const std::wstring& wql, const std::wstring& property, std::vector<std::wstring>& values);

    // "1" and true when the first disk's caption, the system vendor or the
    // model names a virtual machine ("vmware", "vbox", "virtual", "qemu",
    // without case); else "0" and false.
    bool IsVirtualMachine(SOUI::SStringW& text);
    // The chassis name of the last enclosure ("Unknown" without one, or for a
    // number outside 1 to 24).
    void GetChassisType(SOUI::SStringW& text);
    // The model of the last computer-system object; empty when none.
    void GetComputerModel(SOUI::SStringW& text);
    SOUI::SStringW GetBiosSerialNumber();
    SOUI::SStringW GetProcessorId();
    SOUI::SStringW GetDiskSerialNumber();
    SOUI::SStringW GetProductUuid();

    // The chassis name of a number given as text (its leading digits);
    // "Unknown" outside 1 to 24.
    static void ChassisTypeName(const SOUI::SStringW& number, SOUI::SStringW& text);
    // The "uuid" override of the program folder's "Config.ini".
    static SOUI::SStringW ReadConfigUuid();

private:
    // The first (or last) value of a query, empty when it found nothing.
    SOUI::SStringW FirstValue(const wchar_t* wql, const wchar_t* property);
    SOUI::SStringW LastValue(const wchar_t* wql, const wchar_t* property);

    bool m_ready = false;
};

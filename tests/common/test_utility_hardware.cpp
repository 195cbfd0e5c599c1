// CWmiDataHelper over a fake computer (a sysfs tree under a temporary root).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/wmidatahelper.h"
#include "tests/common/coretesthelpers.h"

namespace {

// Each test starts with an empty computer. root is declared before env because env's initializer
// reads its path.
class HardwareIdentity : public ::testing::Test {
protected:
    coretest::TempDir root;
    coretest::ScopedEnv env{"ZARIX_HWID_ROOT", root.path()};

    // Sets one fact of the fake computer, making the folders above it as needed. The file ends up
    // read-only, so it could not simply be opened again for writing; that is why the old one is
    // removed first.
    void Put(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root / rel).parent_path());
        std::remove((root / rel).c_str());  // a fact that changes is a new file
        root.Write(rel, text);
        ::chmod((root / rel).c_str(), 0444);
    }
};

TEST_F(HardwareIdentity, KnownQueriesAnswerFromTheHardwareFacts) {
    CWmiDataHelper wmi;
    std::vector<std::wstring> values{L"stale"};
    // Nothing readable: the queries run and find no object.
    EXPECT_TRUE(wmi.Query(L"select * from Win32_ComputerSystemProduct", L"UUID", values));
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(wmi.GetProductUuid().str(), L"");
    EXPECT_EQ(wmi.GetBiosSerialNumber().str(), L"");
    EXPECT_EQ(wmi.GetDiskSerialNumber().str(), L"");

    Put("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    Put("sys/class/dmi/id/product_serial", "PF1ABCDE\n");
    Put("sys/class/dmi/id/product_name", "ThinkPad X1\n");
    Put("cpuid", "BFEBFBFF000806EC\n");
    // The serial number is the part of the link's name after the last "_". The second entry is a
    // partition of the same disk, and its "-part1" must not end up in the serial.
    Put("dev/disk/by-id/ata-Samsung_SSD_860_S3Z9NB0K123456", "");
    Put("dev/disk/by-id/ata-Samsung_SSD_860_S3Z9NB0K123456-part1", "");

    // The WQL text compares without case, as the query language does.
    EXPECT_TRUE(wmi.Query(L"SELECT * FROM win32_computersystemproduct", L"uuid", values));
    ASSERT_EQ(values.size(), 1u);
    // None of the files above holds this value, so the helper has to derive it from the facts it
    // is given.
    EXPECT_EQ(values[0], L"E18CD85B-31F2-4775-8DAB-910CF712CAA8");
    EXPECT_EQ(wmi.GetProductUuid().str(), values[0]);
    EXPECT_EQ(wmi.GetBiosSerialNumber().str(), L"PF1ABCDE");
    EXPECT_EQ(wmi.GetProcessorId().str(), L"BFEBFBFF000806EC");
    EXPECT_EQ(wmi.GetDiskSerialNumber().str(), L"S3Z9NB0K123456");
    SOUI::SStringW model;
    wmi.GetComputerModel(model);
    EXPECT_EQ(model.str(), L"ThinkPad X1");

    values.assign(1, L"stale");
    // A class the helper does not know answers false, unlike a known one without objects, but it
    // empties the list too.
    EXPECT_FALSE(wmi.Query(L"select * from Win32_Fan", L"Name", values));
    EXPECT_TRUE(values.empty());
}

TEST_F(HardwareIdentity, ChassisNames) {
    const struct {
        const wchar_t* number;
        const wchar_t* name;
    } cases[] = {{L"3", L"Desktop"}, {L"1", L"Other"},    {L"24", L"Sealed-Case PC"}, {L"910", L"Unknown"},
                 {L"0", L"Unknown"}, {L"25", L"Unknown"}, {L"10abc", L"Notebook"},    {L"", L"Unknown"}};
    // Digits at the start are enough, so "10abc" counts as 10. Numbers outside 1 to 24 and an
    // empty text give "Unknown", and "910" is read whole, not as its first digit.
    for (const auto& c : cases) {
        SOUI::SStringW name(L"stale");
        CWmiDataHelper::ChassisTypeName(SOUI::SStringW(c.number), name);
        EXPECT_EQ(name.str(), c.name) << c.number;
    }
    CWmiDataHelper wmi;
    SOUI::SStringW chassis;
    wmi.GetChassisType(chassis);  // no enclosure reported
    EXPECT_EQ(chassis.str(), L"Unknown");
    // The same helper object is asked again after the fact appears, so it must not keep its
    // earlier "Unknown".
    Put("sys/class/dmi/id/chassis_type", "10\n");
    wmi.GetChassisType(chassis);
    EXPECT_EQ(chassis.str(), L"Notebook");
}

TEST_F(HardwareIdentity, VirtualMachinesAreRecognisedByQemuToo) {
    CWmiDataHelper wmi;
    SOUI::SStringW text;
    Put("sys/block/sda/device/vendor", "ATA     \n");
    Put("sys/block/sda/device/model", "Samsung SSD 860\n");
    // The text repeats the result as "0" or "1", so both have to be checked.
    EXPECT_FALSE(wmi.IsVirtualMachine(text));
    EXPECT_EQ(text.str(), L"0");
    // The vendor file stays at "ATA" throughout; the model text alone has to give the virtual
    // machine away.
    for (const char* model : {"QEMU HARDDISK", "VMware Virtual S", "VBOX HARDDISK"}) {
        Put("sys/block/sda/device/model", std::string(model) + "\n");
        EXPECT_TRUE(wmi.IsVirtualMachine(text)) << model;
        EXPECT_EQ(text.str(), L"1");
    }
}

}  // namespace

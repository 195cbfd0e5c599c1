/*
 * Builds a made-up computer from small text files under a temporary root and checks what
 * HardwareInfo reads there. ZARIX_HWID_ROOT points the code at that root, and the tests rewrite
 * files between calls, so an answer has to follow the files as they are now and not an earlier
 * result. A source that is missing or unusable mostly shows as an empty string, while OsName falls
 * back to "Linux". The last test leaves the fake root and asks the real processor.
 */
#include "platform/hwid/hwid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "tests/platform/process/testenv.h"

using namespace platform;

namespace {

// A fake computer: a sysfs tree and /etc under a temporary root.
class HardwareTest : public ::testing::Test {
protected:
    testenv::TempDir root;
    // Must stay below root: members are initialised in the order they are declared, and this one
    // uses the path of root.
    testenv::ScopedEnv env{"ZARIX_HWID_ROOT", root.path()};

    // Readable by all unless told otherwise, because the DMI values count only then; a test passes
    // 0400 to try the opposite.
    void Put(const std::string& rel, const std::string& text, mode_t mode = 0444) {
        testenv::WriteFile(root / rel, text, mode);
    }
    void Dir(const std::string& rel) { testenv::WriteFile(root / (rel + "/.keep"), ""); }
};

TEST_F(HardwareTest, ProductUuidIsDerivedFromTheMachineId) {
    EXPECT_EQ(HardwareInfo::ProductUuid(), "");
    Put("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    // The identifier must never change between versions of the program: it
    // is the device's name at the cloud service.
    EXPECT_EQ(HardwareInfo::ProductUuid(), "E18CD85B-31F2-4775-8DAB-910CF712CAA8");
    // Upper-case digits are accepted too. The last digit differs from the id above, so the
    // identifier must differ as well.
    Put("etc/machine-id", "3D1219C7C4C5404AAA1F6D2A48ADFDA5\n");
    std::string other = HardwareInfo::ProductUuid();
    // The third group starts with 4 and the fourth with 8, 9, A or B, which is the form of a
    // version 4 UUID.
    EXPECT_TRUE(std::regex_match(
        other, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << other;
    EXPECT_NE(other, "E18CD85B-31F2-4775-8DAB-910CF712CAA8");

    // In turn: a word in place of an id, 30 digits where 32 are needed, letters that are not
    // hexadecimal, and an empty file.
    for (const char* bad :
         {"uninitialized\n", "3d1219c7c4c5404aaa1f6d2a48adfd\n", "zz1219c7c4c5404aaa1f6d2a48adfda4\n", ""}) {
        Put("etc/machine-id", bad);
        EXPECT_EQ(HardwareInfo::ProductUuid(), "") << bad;
    }
    // Without a valid id of systemd's, D-Bus's copy gives the same
    // identifier; systemd's wins where both are valid.
    Put("var/lib/dbus/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n", 0644);
    for (const char* etc : {"uninitialized\n", ""}) {
        Put("etc/machine-id", etc);
        EXPECT_EQ(HardwareInfo::ProductUuid(), "E18CD85B-31F2-4775-8DAB-910CF712CAA8") << etc;
    }
    // A file that is gone altogether has to lead to D-Bus's copy just as an invalid one does.
    std::remove((root / "etc/machine-id").c_str());
    EXPECT_EQ(HardwareInfo::ProductUuid(), "E18CD85B-31F2-4775-8DAB-910CF712CAA8");
    Put("etc/machine-id", "3D1219C7C4C5404AAA1F6D2A48ADFDA5\n");
    EXPECT_EQ(HardwareInfo::ProductUuid(), other);
}

TEST_F(HardwareTest, OnlyWorldReadableDmiFilesAreRead) {
    Put("sys/class/dmi/id/product_serial", "SERIAL-1\n", 0400);  // as on a real system
    Put("sys/class/dmi/id/product_name", "ThinkPad X1\n");
    // The test owns this file and could read it despite 0400, so the empty answer comes from
    // checking the mode and not from a failed read.
    EXPECT_EQ(HardwareInfo::BiosSerialNumber(), "");
    EXPECT_EQ(HardwareInfo::ComputerModel(), "ThinkPad X1");
    chmod((root / "sys/class/dmi/id/product_serial").c_str(), 0444);
    EXPECT_EQ(HardwareInfo::BiosSerialNumber(), "SERIAL-1");
}

TEST_F(HardwareTest, ChassisTypeIsANumber) {
    const struct {
        const char* file;
        const char* type;
    } cases[] = {{"3\n", "3"}, {"10", "10"}, {"abc\n", ""}, {"", ""}, {"-1", ""}};
    // The line break at the end is optional, but anything besides digits is refused, the minus
    // sign included.
    for (const auto& c : cases) {
        Put("sys/class/dmi/id/chassis_type", c.file);
        EXPECT_EQ(HardwareInfo::ChassisType(), c.type) << c.file;
    }
}

TEST_F(HardwareTest, DiskSerialFromTheFirstWholeDisk) {
    EXPECT_EQ(HardwareInfo::DiskSerialNumber(), "");
    // The serial is what follows the last underscore, or the whole rest after the prefix when
    // there is none, as in virtio-4f1c2d. Partitions and nvme-eui names are passed over, and usb
    // and dm names give nothing. In the third row the virtio disk wins although the scsi name
    // sorts before it.
    const struct {
        std::vector<std::string> names;
        const char* serial;
    } cases[] = {
        {{"ata-QEMU_HARDDISK_QM00001", "ata-QEMU_HARDDISK_QM00001-part1", "nvme-Samsung_SSD_970_S4EW"},
         "QM00001"},
        {{"nvme-eui.0025385b71b07e2f", "nvme-Samsung_SSD_970_EVO_1TB_S4EWNX0R", "wwn-0x5002538e"},
         "S4EWNX0R"},
        {{"virtio-4f1c2d", "scsi-SATA_disk_XYZ"}, "4f1c2d"},
        {{"usb-Kingston_DT_123-0:0", "dm-name-root"}, ""},
    };
    for (const auto& c : cases) {
        // A new root for each row, since a name left from an earlier row could be taken as the
        // first disk.
        testenv::TempDir fresh;
        testenv::ScopedEnv e("ZARIX_HWID_ROOT", fresh.path());
        for (const auto& n : c.names) testenv::WriteFile(fresh / ("dev/disk/by-id/" + n), "");
        EXPECT_EQ(HardwareInfo::DiskSerialNumber(), c.serial) << c.names[0];
    }
}

TEST_F(HardwareTest, VirtualMachinesAreRecognised) {
    // The loop device has no device folder, so the caption has to come from sda.
    Dir("sys/block/loop0");
    Put("sys/block/sda/device/vendor", "ATA     \n");
    Put("sys/block/sda/device/model", "Samsung SSD 860\n");
    Put("sys/class/dmi/id/sys_vendor", "Dell Inc.\n");
    EXPECT_EQ(HardwareInfo::DiskCaption(), "ATA Samsung SSD 860");
    EXPECT_FALSE(HardwareInfo::IsVirtualMachine());

    // Either sign is enough alone: first a virtual disk in a Dell computer, then an ordinary disk
    // with VMware as the system vendor.
    Put("sys/block/sda/device/model", "QEMU HARDDISK\n");
    EXPECT_TRUE(HardwareInfo::IsVirtualMachine());
    Put("sys/block/sda/device/model", "Samsung SSD 860\n");
    Put("sys/class/dmi/id/sys_vendor", "VMware, Inc.\n");
    EXPECT_TRUE(HardwareInfo::IsVirtualMachine());

    const struct {
        const char* text;
        bool vm;
    } cases[] = {{"QEMU HARDDISK", true},
                 {"VBOX HARDDISK", true},
                 {"Msft Virtual Disk", true},
                 {"VMware Virtual S", true},
                 {"qeum", false},
                 {"WDC WD10EZEX", false},
                 {"", false}};
    for (const auto& c : cases) EXPECT_EQ(NamesVirtualMachine(c.text), c.vm) << c.text;
}

TEST_F(HardwareTest, MacAddressesOfPhysicalAdaptersSorted) {
    Put("sys/class/net/lo/address", "00:00:00:00:00:00\n");
    Put("sys/class/net/docker0/address", "02:42:ac:11:00:01\n");  // no device: virtual
    Put("sys/class/net/wlp2s0/address", "f4:8c:50:aa:bb:cc\n");
    Dir("sys/class/net/wlp2s0/device");
    Put("sys/class/net/enp3s0/address", "0a:1b:2c:3d:4e:5f\n");
    Dir("sys/class/net/enp3s0/device");
    Put("sys/class/net/enp4s0/address", "00:00:00:00:00:00\n");
    Dir("sys/class/net/enp4s0/device");
    Put("sys/class/net/ib0/address", "80:00:02:08:fe:80:00:00:00:00\n");  // not a 6-byte address
    Dir("sys/class/net/ib0/device");
    // Two of six adapters are left: lo and docker0 have no device folder, enp4s0 has an all-zero
    // address and ib0 one of 10 bytes. The order is that of the addresses, so enp3s0 comes first
    // although it was written after wlp2s0.
    EXPECT_EQ(HardwareInfo::MacAddresses(),
              (std::vector<std::string>{"0A-1B-2C-3D-4E-5F", "F4-8C-50-AA-BB-CC"}));
}

TEST_F(HardwareTest, ProcessorIdAndOsName) {
    Put("cpuid", "BFEBFBFF000906EA\n");
    EXPECT_EQ(HardwareInfo::ProcessorId(), "BFEBFBFF000906EA");
    EXPECT_EQ(HardwareInfo::OsName(), "Linux");
    // NAME is used when there is no PRETTY_NAME; once /etc has its own file, that one is
    // preferred.
    Put("usr/lib/os-release", "NAME=\"Debian GNU/Linux\"\n");
    EXPECT_EQ(HardwareInfo::OsName(), "Debian GNU/Linux");
    Put("etc/os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(HardwareInfo::OsName(), "Debian GNU/Linux 12 (bookworm)");
}

TEST(RealHardware, ProcessorIdOfThisComputer) {
    testenv::ScopedEnv env("ZARIX_HWID_ROOT", std::nullopt);
#if defined(__x86_64__) || defined(__i386__)
    // The value differs between computers, so only its form and its staying the same over two
    // calls can be checked.
    std::string id = HardwareInfo::ProcessorId();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{16}"))) << id;
    EXPECT_EQ(HardwareInfo::ProcessorId(), id);
#else
    EXPECT_EQ(HardwareInfo::ProcessorId(), "");
#endif
}

}  // namespace

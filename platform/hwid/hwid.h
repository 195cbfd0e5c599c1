// Hardware facts of this computer, for its device identity.
//
// Every fact comes from a source that every user may read (world-readable
// DMI files of /sys/class/dmi/id, /etc/machine-id, the CPUID instruction,
// /dev/disk/by-id, /sys/block, /sys/class/net), so that the desktop program,
// the service and the installer compute the same identity whoever runs them.
// DMI files readable only by root (product_uuid, product_serial on most
// systems) are therefore never read, even by root.
//
// All paths lie under a root folder: "/" normally, the folder named by
// ZARIX_HWID_ROOT or SetHardwareRoot for tests (a fake sysfs tree).  Under a
// fake root the processor identifier is read from "<root>/cpuid" instead of
// the CPUID instruction.  Missing facts are empty texts; nothing throws.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Empty goes back to ZARIX_HWID_ROOT, or "/" when that is not set.
void SetHardwareRoot(const std::string& root);
std::string HardwareRoot();

class HardwareInfo {
public:
    // A stable identifier of this computer as an upper-case UUID text
    // ("XXXXXXXX-XXXX-4XXX-XXXX-XXXXXXXXXXXX"): an HMAC-SHA256 of
    // /etc/machine-id (or, without a valid one there, D-Bus's
    // /var/lib/dbus/machine-id) with a fixed key of our product, so that the
    // raw machine id never leaves the computer.  Empty without a usable
    // machine id.
    static std::string ProductUuid();
    // The DMI product serial, when readable by every user; else empty.
    static std::string BiosSerialNumber();
    // CPUID leaf 1 as "%08X%08X" of EDX and EAX (the processor's signature and
    // feature flags); empty on other processors.
    static std::string ProcessorId();
    // The serial of the first disk of /dev/disk/by-id, preferring ATA, then
    // NVMe, virtio, SCSI and MMC disks, in name order; partitions are skipped.
    static std::string DiskSerialNumber();
    // DMI product_name.
    static std::string ComputerModel();
    // DMI chassis_type as decimal text ("3", "10", ...); empty when unknown.
    static std::string ChassisType();
    // Vendor and model of the first disk of /sys/block ("QEMU HARDDISK").
    static std::string DiskCaption();
    // True when the disk caption, the DMI system vendor or the DMI product
    // name names a virtual machine ("vmware", "vbox", "virtual", "qemu",
    // compared without case).
    static bool IsVirtualMachine();
    // MAC addresses of physical network adapters (those with a device link in
    // /sys/class/net/IF), as "AA-BB-CC-DD-EE-FF", without all-zero addresses,
    // sorted.
    static std::vector<std::string> MacAddresses();
    // PRETTY_NAME of /etc/os-release (or /usr/lib/os-release), else NAME,
    // else "Linux".
    static std::string OsName();
};

// True when text (compared without case) holds one of the virtual-machine
// markers.
bool NamesVirtualMachine(const std::string& text);

}  // namespace platform

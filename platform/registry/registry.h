// The registry as per-user and per-machine file stores.
//
// Each root key (hive) is one JSON file holding its tree of keys and typed
// values:
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/zarixprinter/registry.json (0600)
//   HKEY_LOCAL_MACHINE  /etc/zarixprinter/registry.json (0644: read by every
//                       user, written by the installer as root)
// The other roots have no store unless a test gives them one; every operation
// on them fails.  ZARIX_REGISTRY_ROOT=<folder> moves every hive to
// <folder>/<ROOT NAME>.json (for tests), and SetHiveFile overrides one hive.
//
// Key paths are "\"-separated; empty parts are ignored, so "A\\B\" is "A\B".
// Key and value names compare without regard to case and keep the case they
// were created with.  A change reads the file, applies the change and
// replaces the file atomically (temporary file, fsync, rename) under an
// exclusive flock of "<file>.lock", so concurrent writers of several
// processes never lose each other's changes and readers never see half a
// file.  A hive file that cannot be parsed is never overwritten: reads find
// nothing and writes fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// Value types with their Windows numbers.
enum class RegType : uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4, Qword = 11 };

struct RegValue {
    RegType type = RegType::String;
    std::wstring text;    // String, ExpandString
    uint64_t number = 0;  // Dword, Qword
    std::string bytes;    // Binary
};

class Registry {
public:
    // "HKEY_CURRENT_USER" and the other four root names; false for others.
    static bool RootFromName(const std::wstring& name, RegRoot* root);
    static const wchar_t* RootName(RegRoot root);

    // The file of a hive; empty when the root has no store.
    static std::string HiveFile(RegRoot root);
    // Overrides the file of one hive (empty: back to the default).
    static void SetHiveFile(RegRoot root, const std::string& path);

    // Creates the key and its missing parents; true when it exists afterwards.
    static bool CreateKey(RegRoot root, const std::wstring& path);
    static bool KeyExists(RegRoot root, const std::wstring& path);

    static bool ReadValue(RegRoot root, const std::wstring& path, const std::wstring& name, RegValue* value);
    // A String or ExpandString value.
    static bool ReadString(RegRoot root, const std::wstring& path, const std::wstring& name,
                           std::wstring* text);
    // A Dword value.
    static bool ReadDword(RegRoot root, const std::wstring& path, const std::wstring& name, uint32_t* number);
    // The data of a value at its full size: the bytes of a Binary value, the
    // UTF-8 text of a string value, the little-endian bytes of a number.
    static bool ReadData(RegRoot root, const std::wstring& path, const std::wstring& name, std::string* data);
    static bool ValueExists(RegRoot root, const std::wstring& path, const std::wstring& name);

    // Writes a value, creating the key and its parents.  An existing value of
    // that name (in any case) is replaced, type included.
    static bool WriteValue(RegRoot root, const std::wstring& path, const std::wstring& name,
                           const RegValue& value);
    static bool WriteString(RegRoot root, const std::wstring& path, const std::wstring& name,
                            const std::wstring& text);
    static bool WriteDword(RegRoot root, const std::wstring& path, const std::wstring& name, uint32_t number);

    // Appends the names of the key's subkeys (or values) to the list; false
    // when the key does not exist.  types, when given, gets each value's type.
    static bool EnumSubKeys(RegRoot root, const std::wstring& path, std::vector<std::wstring>* names);
    static bool EnumValueNames(RegRoot root, const std::wstring& path, std::vector<std::wstring>* names,
                               std::vector<RegType>* types = nullptr);

    // Removes a value; true when it existed and is gone.
    static bool DeleteValue(RegRoot root, const std::wstring& path, const std::wstring& name);
    // Removes a key with all its values and subkeys; true when it existed and
    // is gone.  An empty path (the root itself) is refused: a whole hive is
    // never wiped by an empty key name.
    static bool DeleteKeyTree(RegRoot root, const std::wstring& path);
};

}  // namespace platform

// Registry helpers over the file stores of platform/registry.
#include <cstdlib>
#include <cwchar>

#include "common/bufferfuncs.h"
#include "common/utility.h"

using platform::Registry;
using platform::RegType;
using platform::RegValue;

namespace {

// A null pointer becomes the empty string here, because building a std::wstring from null is
// undefined.
std::wstring Text(const wchar_t* s) {
    return s ? std::wstring(s) : std::wstring();
}

// Copies the names into the caller's slots as the C-string listings
// promise: the count first, then nothing at all when it does not fit.
int FillSlots(const std::vector<std::wstring>& found, wchar_t** names, unsigned int capacity,
              unsigned int* count) {
    if (count) *count = static_cast<unsigned int>(found.size());
    // With five names and room for three, *count is 5, the result is 1 and no slot changes, so a
    // caller can make room and call again. A 1 with *count within the capacity means that memory
    // ran out.
    if (capacity < found.size()) return 1;
    // Copy everything first, so that a failed allocation leaves the slots as
    // they were.
    std::vector<wchar_t*> copies;
    for (const auto& n : found) {
        // Taken with malloc because the slots are released with free; the extra element holds the
        // terminating zero.
        auto* copy = static_cast<wchar_t*>(std::malloc((n.size() + 1) * sizeof(wchar_t)));
        if (!copy) {
            for (wchar_t* c : copies) std::free(c);
            return 1;
        }
        std::wmemcpy(copy, n.c_str(), n.size() + 1);
        copies.push_back(copy);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        // The slot's former string is released, so each slot that gets a name must come in as null
        // or as a pointer from malloc. Slots past the last name keep what they had; *count tells
        // how many are fresh.
        std::free(names[i]);
        names[i] = copies[i];
    }
    return 0;
}

}  // namespace

bool CreateRegKey(HKEY root, const wchar_t* subkey) {
    return subkey && Registry::CreateKey(root, subkey);
}
bool CreateRegKey(HKEY root, const std::wstring& subkey) {
    return Registry::CreateKey(root, subkey);
}

// Looks under HKEY_LOCAL_MACHINE. An absent value and an empty one both come back as an empty
// string.
std::wstring ReadRegString(const std::wstring& subkey, const std::wstring& valueName) {
    std::wstring text;
    if (!Registry::ReadString(HKEY_LOCAL_MACHINE, subkey, valueName, &text)) return std::wstring();
    // The value is taken up to its terminating zero, as a stored string is.
    size_t zero = text.find(L'\0');
    // A value holding "ab", a zero and "cd" is returned as "ab".
    if (zero != std::wstring::npos) text.resize(zero);
    return text;
}

int ReadRegUuidToBuffer(const wchar_t* subkey, const wchar_t* /*ignored*/, wchar_t* buf) {
    if (!subkey || !buf) return kBufferNullArg;
    std::wstring text = ReadRegString(subkey, L"UUID");
    // Text of 260 characters still passes, so buf needs room for 261 with the terminator. An
    // absent value gives an empty string and kBufferOk.
    if (text.size() > 260) return kBufferTooSmall;
    std::wmemcpy(buf, text.c_str(), text.size() + 1);
    return kBufferOk;
}

int ReadRegDword(const wchar_t* subkey, HKEY root, const wchar_t* valueName, uint32_t* out) {
    // A null valueName is let through and read as the empty name, whereas the write helpers refuse
    // it.
    if (!subkey || !out) return kBufferNullArg;
    *out = ReadRegDword(root, subkey, Text(valueName));
    // Success does not mean that the value exists: an absent one leaves 0 in *out, just as a
    // stored 0 does. RegValueExists tells them apart.
    return kBufferOk;
}

uint32_t ReadRegDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName) {
    uint32_t number = 0;
    return Registry::ReadDword(root, subkey, valueName, &number) ? number : 0;
}

bool WriteRegString(const wchar_t* subkey, HKEY root, const wchar_t* valueName, const wchar_t* text) {
    return subkey && valueName && text && Registry::WriteString(root, subkey, valueName, text);
}

bool WriteRegString(HKEY root, const std::wstring& subkey, const std::wstring& valueName,
                    const std::wstring& text) {
    return Registry::WriteString(root, subkey, valueName, text);
}

bool WriteRegDword(const wchar_t* subkey, HKEY root, const wchar_t* valueName, uint32_t number) {
    return subkey && valueName && Registry::WriteDword(root, subkey, valueName, number);
}

bool WriteRegDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName, uint32_t number) {
    return Registry::WriteDword(root, subkey, valueName, number);
}

// Here 0 is success, while the overload that fills a vector returns true for it. The names are
// gathered in a vector first, because FillSlots needs the total before it touches a slot.
int EnumRegSubKeys(const wchar_t* subkey, HKEY root, wchar_t** names, unsigned int capacity,
                   unsigned int* count) {
    if (!subkey || !names) return 1;
    std::vector<std::wstring> found;
    Registry::EnumSubKeys(root, subkey, &found);
    return FillSlots(found, names, capacity, count);
}

bool EnumRegSubKeys(HKEY root, const std::wstring& subkey, std::vector<std::wstring>& names) {
    return Registry::EnumSubKeys(root, subkey, &names);
}

int EnumRegValueNames(const wchar_t* subkey, HKEY root, wchar_t** names, unsigned int capacity,
                      unsigned int* count, uint32_t* type) {
    if (!subkey || !names) return 1;
    std::vector<std::wstring> found;
    EnumRegValueNames(root, subkey, type, found);
    return FillSlots(found, names, capacity, count);
}

bool EnumRegValueNames(HKEY root, const std::wstring& subkey, uint32_t* type,
                       std::vector<std::wstring>& names) {
    std::vector<RegType> types;
    if (!Registry::EnumValueNames(root, subkey, &names, &types)) return false;
    // One type stands for the whole list, that of the last value listed. With no values, or on
    // failure, *type is left alone, so the caller should set it beforehand.
    if (type && !types.empty()) *type = static_cast<uint32_t>(types.back());
    return true;
}

bool DeleteRegKeyTree(HKEY root, const wchar_t* subkey) {
    return subkey && Registry::DeleteKeyTree(root, subkey);
}
bool DeleteRegKeyTree(HKEY root, const std::wstring& subkey) {
    return Registry::DeleteKeyTree(root, subkey);
}

void DeleteRegValue(const wchar_t* subkey, HKEY root, const wchar_t* valueName) {
    if (subkey && valueName) Registry::DeleteValue(root, subkey, valueName);
}

void DeleteRegValue(HKEY root, const std::wstring& subkey, const std::wstring& valueName) {
    Registry::DeleteValue(root, subkey, valueName);
}

bool RegValueExists(const wchar_t* subkey, HKEY root, const wchar_t* valueName) {
    return subkey && valueName && Registry::ValueExists(root, subkey, valueName);
}

bool RegValueExists(HKEY root, const std::wstring& subkey, const std::wstring& valueName) {
    return Registry::ValueExists(root, subkey, valueName);
}

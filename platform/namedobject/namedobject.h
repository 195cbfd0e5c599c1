// Named kernel objects between our processes of one user.
//
// A named event or mutex ("Global\ZarixPrinterStartEvent", the desktop
// program's single-instance mutex, ...) is a lock file "<stem>.lock" in the
// private runtime folder (runtimedir.h), held with an exclusive flock for as
// long as the NamedObject lives.  The object "exists" while some live process
// holds that lock; the kernel drops the lock when the holder ends, also when
// it crashes, so a dead holder never leaves a stale object behind.  Lock files
// are never removed: removing one would let two processes hold locks on
// different files of the same name.
//
// One holder at a time: a second Create of a held name (from any process, or
// from this one) answers AlreadyExists and holds nothing.  Everything that
// cannot be checked fails closed: Create answers Failed and Exists false.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class NamedObjectStatus {
    Created,        // this object now holds the name
    AlreadyExists,  // a live holder has it; nothing is held
    Failed,         // the runtime folder or the lock file could not be used
};

class NamedObject {
public:
    ~NamedObject();  // releases the name
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;

    // Creates and holds the object of that name.  Answers the object only
    // with Created; status (optional) says which case it was.
    static std::unique_ptr<NamedObject> Create(const std::wstring& name, NamedObjectStatus* status = nullptr);

    const std::wstring& Name() const { return m_name; }

private:
    NamedObject(std::wstring name, int fd) : m_name(std::move(name)), m_fd(fd) {}
    std::wstring m_name;
    int m_fd;
};

// True while a live process (this one included) holds the object: the
// meaning of a successful OpenEvent or OpenMutex.  The probe takes a shared
// lock for a moment; Create waits out such a probe instead of mistaking it for
// a holder.
bool NamedObjectExists(const std::wstring& name);

// The lock file's path for a name; empty when the runtime folder is unusable
// or the name is empty.
std::string NamedObjectPath(const std::wstring& name);

}  // namespace platform

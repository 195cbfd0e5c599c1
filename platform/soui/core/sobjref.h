// Reference counting: IObjRef is the interface, TObjRefImpl<Base> adds a
// thread-safe count to a base (objects start with a count of 1, owned by
// their creator), SAutoRefPtr holds one reference.
//
// Ownership contract: whoever creates an object holds its first reference
// and drops it with Release.  A holder that keeps a pointer takes its own
// reference with AddRef (SAutoRefPtr does this), so an adapter created with
// count 1 and handed to a view that takes a reference is released once by
// its creator and freed when the view lets it go.
#pragma once

#include <atomic>
#include <utility>

namespace SOUI {

struct IObjRef {
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    // Called once when the count reaches 0; deletes the object by default.
    virtual void OnFinalRelease() = 0;

protected:
    virtual ~IObjRef() = default;
};

template <class Base>
class TObjRefImpl : public Base {
public:
    template <class... Args>
    explicit TObjRefImpl(Args&&... args) : Base(std::forward<Args>(args)...) {}
    TObjRefImpl(const TObjRefImpl&) = delete;
    TObjRefImpl& operator=(const TObjRefImpl&) = delete;

    long AddRef() override { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }
    long Release() override {
        long n = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) OnFinalRelease();
        return n;
    }
    void OnFinalRelease() override { delete this; }
    long GetRefCount() const { return m_cRef.load(std::memory_order_relaxed); }

protected:
    ~TObjRefImpl() override = default;

private:
    std::atomic<long> m_cRef{1};
};

template <class T>
class SAutoRefPtr {
public:
    SAutoRefPtr() = default;
    // Takes a new reference to p.
    SAutoRefPtr(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    SAutoRefPtr(const SAutoRefPtr& o) : SAutoRefPtr(o.m_p) {}
    SAutoRefPtr(SAutoRefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~SAutoRefPtr() {
        if (m_p) m_p->Release();
    }
    SAutoRefPtr& operator=(T* p) {
        if (p) p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
        return *this;
    }
    SAutoRefPtr& operator=(const SAutoRefPtr& o) { return *this = o.m_p; }
    SAutoRefPtr& operator=(SAutoRefPtr&& o) noexcept {
        if (this != &o) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    // Takes over a reference the caller already holds (no AddRef).
    void Attach(T* p) {
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
    }
    // Gives up the reference without releasing it.
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p = nullptr;
};

template <class T>
using CAutoRefPtr = SAutoRefPtr<T>;

}  // namespace SOUI

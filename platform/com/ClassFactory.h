#pragma once
#include <atomic>
#include <new>

#include "platform/com/Unknown.h"

namespace com {
// The class object a server library hands out for one class. It lives as long
// as the library, so counting references to it means nothing; its locks are
// counted, and keep the library loaded as a live object does.
class StaticClassFactory final : public IClassFactory {
  public:
    // Makes one object and asks it for `riid`.
    using Create = HRESULT (*)(REFIID riid, void** object);
    explicit constexpr StaticClassFactory(Create create) : create_(create) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // Nothing thrown while making the object reaches the caller.
        try {
            return create_(riid, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            ++locks_;
            return S_OK;
        }
        // An unlock without a lock is ignored rather than wrapping the count.
        long held = locks_.load();
        while (held > 0 && !locks_.compare_exchange_weak(held, held - 1)) {
        }
        return S_OK;
    }
    bool Locked() const { return locks_.load() > 0; }

  private:
    Create create_;
    std::atomic<long> locks_{0};
};
}  // namespace com

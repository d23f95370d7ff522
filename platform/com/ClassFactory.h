#pragma once
#include "platform/com/Unknown.h"

namespace com {
// The class object a server library hands out for one class. It lives as long
// as the library, so counting references to it means nothing.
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
        return create_(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    Create create_;
};
}  // namespace com

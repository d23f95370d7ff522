#pragma once
#include <utility>

#include "platform/com/ComError.h"
#include "platform/com/Runtime.h"
#include "platform/com/Unknown.h"

// An owning interface pointer. Using it while null throws _com_error(E_POINTER),
// which is how a call on an absent component surfaces.
template <typename Interface, const IID& InterfaceId>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : p_(other.p_) { AddRef(); }
    ComPtr& operator=(const ComPtr& other) {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }
    ~ComPtr() { Release(); }

    // Creates the class and asks it for this pointer's interface: the object is
    // made as IUnknown, put into the running state, then queried. The result is
    // that of the last step tried; on a failure code the pointer stays null.
    // A step that answers success and gives no pointer fails with E_NOINTERFACE.
    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
        Release();
        IUnknown* unknown = nullptr;
        HRESULT hr = CoCreateInstance(clsid, outer, context, IID_IUnknown,
                                      reinterpret_cast<void**>(&unknown));
        if (SUCCEEDED(hr) && unknown == nullptr) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            hr = OleRun(unknown);
            if (SUCCEEDED(hr))
                hr = unknown->QueryInterface(InterfaceId, reinterpret_cast<void**>(&p_));
            if (SUCCEEDED(hr) && p_ == nullptr) hr = E_NOINTERFACE;
            unknown->Release();
        }
        if (FAILED(hr)) p_ = nullptr;
        return hr;
    }

    void Release() {
        if (Interface* p = std::exchange(p_, nullptr)) p->Release();
    }

    Interface* operator->() const {
        if (p_ == nullptr) _com_issue_error(E_POINTER);
        return p_;
    }
    Interface* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }

    void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  private:
    void AddRef() {
        if (p_ != nullptr) p_->AddRef();
    }
    Interface* p_ = nullptr;
};

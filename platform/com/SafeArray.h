#pragma once
#include <memory>

#include "platform/com/Types.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// One-dimensional arrays of VT_UI1 are the only kind this layer makes.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);  // DISP_E_ARRAYISLOCKED while locked
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

namespace com {
struct SafeArrayDestroyer {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
// Owns an array; it must be unlocked by the time it is released.
using UniqueSafeArray = std::unique_ptr<SAFEARRAY, SafeArrayDestroyer>;

// Holds the data of an array locked for as long as it lives.
class SafeArrayLock {
  public:
    explicit SafeArrayLock(SAFEARRAY* array);
    SafeArrayLock(const SafeArrayLock&) = delete;
    SafeArrayLock& operator=(const SafeArrayLock&) = delete;
    ~SafeArrayLock();

    bool ok() const { return data_ != nullptr || size_ == 0; }
    BYTE* data() const { return static_cast<BYTE*>(data_); }
    ULONG size() const { return size_; }

  private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
    ULONG size_ = 0;
    bool locked_ = false;
};
}  // namespace com

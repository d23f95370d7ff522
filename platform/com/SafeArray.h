#pragma once
#include <cstddef>
#include <memory>

#include "platform/com/Export.h"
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
static_assert(sizeof(SAFEARRAYBOUND) == 8 && offsetof(SAFEARRAYBOUND, lLbound) == 4);
static_assert(sizeof(SAFEARRAY) == 32 && alignof(SAFEARRAY) == 8);
static_assert(offsetof(SAFEARRAY, fFeatures) == 2 && offsetof(SAFEARRAY, cbElements) == 4 &&
              offsetof(SAFEARRAY, cLocks) == 8 && offsetof(SAFEARRAY, pvData) == 16 &&
              offsetof(SAFEARRAY, rgsabound) == 24);

// An array whose element type is stored in the 4 bytes just before its
// descriptor, where SafeArrayGetVartype finds it.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

// One-dimensional arrays of VT_UI1 are the only kind this layer makes.
// SafeArrayGetVartype answers the element type of an array that has one
// stored (FADF_HAVEVARTYPE), E_INVALIDARG otherwise.
COM_C_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
COM_C_API HRESULT SafeArrayDestroy(SAFEARRAY* array);  // DISP_E_ARRAYISLOCKED while locked
COM_C_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
COM_C_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
COM_C_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound);
COM_C_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound);
COM_C_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
COM_C_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);

namespace com {
struct SafeArrayDestroyer {
    void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
// Owns an array; it must be unlocked by the time it is released.
using UniqueSafeArray = std::unique_ptr<SAFEARRAY, SafeArrayDestroyer>;

// Holds the data of an array locked for as long as it lives.
class COM_API SafeArrayLock {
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

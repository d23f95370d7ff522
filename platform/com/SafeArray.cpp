/*
 * Implements one-dimensional byte arrays made of two allocations: a prefixed descriptor and the
 * data it points to. Access to the data is counted in cLocks, and SafeArrayDestroy refuses to free
 * anything while that count is above zero. SafeArrayLock pairs the two access calls by scope, so
 * it has to end before the array is destroyed.
 */
#include "platform/com/SafeArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com/Variant.h"

namespace {
// The descriptor is allocated behind a prefix whose last 4 bytes hold the
// element type; the prefix keeps the descriptor 8-byte aligned.
constexpr size_t kPrefix = 8;

// Steps back from the descriptor to the address calloc returned, the one that free must be given.
// It holds for arrays built with this prefix.
char* Block(SAFEARRAY* array) {
    return reinterpret_cast<char*>(array) - kPrefix;
}
}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    if (vt != VT_UI1) return nullptr;
    // Zeroed memory also means the array starts with cLocks at 0.
    auto* block = static_cast<char*>(std::calloc(1, kPrefix + sizeof(SAFEARRAY)));
    if (block == nullptr) return nullptr;
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
    const uint32_t storedType = vt;
    // With a prefix of 8 the type goes into bytes 4 to 7 of the block, directly before the
    // descriptor at byte 8.
    std::memcpy(block + kPrefix - sizeof storedType, &storedType, sizeof storedType);
    array->cDims = 1;
    array->fFeatures = FADF_HAVEVARTYPE;
    array->cbElements = 1;
    array->rgsabound[0] = {elements, lowerBound};
    // calloc(0) may return null; keep a valid pointer for empty arrays too.
    array->pvData = std::calloc(elements == 0 ? 1 : elements, 1);
    if (array->pvData == nullptr) {
        std::free(block);
        return nullptr;
    }
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    // Nothing has been freed at this point, so the caller still owns the array and can destroy it
    // after unlocking.
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    std::free(Block(array));
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (array == nullptr || vt == nullptr) return E_INVALIDARG;
    // The flag is tested before reading in front of the descriptor, since without it no type is
    // known to be stored there.
    if ((array->fFeatures & FADF_HAVEVARTYPE) == 0) return E_INVALIDARG;
    uint32_t storedType = 0;
    std::memcpy(&storedType, Block(array) + kPrefix - sizeof storedType, sizeof storedType);
    *vt = static_cast<VARTYPE>(storedType);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    // An unmatched unlock is refused; decrementing the unsigned count from 0 would wrap and leave
    // the array locked.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound) {
    if (array == nullptr || upperBound == nullptr) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    // The upper bound is inclusive: lower bound 0 with 5 elements gives 4, and an empty array
    // gives -1, one below its lower bound. The sum is done in 64 bits so that it cannot overflow
    // before the final cast.
    const auto& b = array->rgsabound[0];
    *upperBound = static_cast<LONG>(int64_t{b.lLbound} + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound) {
    if (array == nullptr || lowerBound == nullptr) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
    *lowerBound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (copy == nullptr) return E_INVALIDARG;
    *copy = nullptr;
    if (source == nullptr) return S_OK;
    const auto& b = source->rgsabound[0];
    // The source is taken to be a byte array, so its element count is also the number of bytes to
    // copy. The copy keeps the lower bound but not the locks: it starts unlocked even if the
    // source is locked.
    SAFEARRAY* made = SafeArrayCreateVector(VT_UI1, b.lLbound, b.cElements);
    if (made == nullptr) return E_OUTOFMEMORY;
    std::memcpy(made->pvData, source->pvData, b.cElements);
    *copy = made;
    return S_OK;
}

namespace com {
SafeArrayLock::SafeArrayLock(SAFEARRAY* array) : array_(array) {
    // A null array leaves size 0 and null data, which ok() accepts as an empty array, and the
    // destructor then has nothing to unlock.
    if (array_ != nullptr && SUCCEEDED(SafeArrayAccessData(array_, &data_))) {
        locked_ = true;
        size_ = array_->rgsabound[0].cElements;
    }
}

SafeArrayLock::~SafeArrayLock() {
    if (locked_) SafeArrayUnaccessData(array_);
}
}  // namespace com

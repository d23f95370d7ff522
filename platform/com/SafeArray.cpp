#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/Variant.h"

namespace {
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    if (vt != VT_UI1) return nullptr;
    auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (array == nullptr) return nullptr;
    array->cDims = 1;
    array->fFeatures = FADF_HAVEVARTYPE;
    array->cbElements = 1;
    array->rgsabound[0] = {elements, lowerBound};
    // calloc(0) may return null; keep a valid pointer for empty arrays too.
    array->pvData = std::calloc(elements == 0 ? 1 : elements, 1);
    if (array->pvData == nullptr) {
        std::free(array);
        return nullptr;
    }
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    std::free(array);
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
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound) {
    if (array == nullptr || upperBound == nullptr) return E_INVALIDARG;
    if (dimension != 1) return DISP_E_BADINDEX;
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
    SAFEARRAY* made = SafeArrayCreateVector(VT_UI1, b.lLbound, b.cElements);
    if (made == nullptr) return E_OUTOFMEMORY;
    std::memcpy(made->pvData, source->pvData, b.cElements);
    *copy = made;
    return S_OK;
}

namespace com {
SafeArrayLock::SafeArrayLock(SAFEARRAY* array) : array_(array) {
    if (array_ != nullptr && SUCCEEDED(SafeArrayAccessData(array_, &data_))) {
        locked_ = true;
        size_ = array_->rgsabound[0].cElements;
    }
}

SafeArrayLock::~SafeArrayLock() {
    if (locked_) SafeArrayUnaccessData(array_);
}
}  // namespace com

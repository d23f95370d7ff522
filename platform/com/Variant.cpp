/*
 * Manages what a VARIANT owns, choosing the action by its vt tag: strings are freed or duplicated,
 * interfaces released or referenced, byte arrays destroyed or copied, and other tags treated as
 * plain bits. _variant_t builds on these functions and turns their failure codes into _com_error.
 * The tag and the union member must therefore agree whenever a VARIANT is cleared or copied.
 */
#include "platform/com/Variant.h"

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"

// Overwrites without releasing, so it is for raw memory or for a value whose content has already
// been given up. Clearing record zeroes all 16 bytes of the union.
void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->record = {};
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return E_INVALIDARG;
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // Serves VT_DISPATCH as well, because IDispatch derives from IUnknown and Release has
            // the same slot in both.
            if (v->punkVal != nullptr) v->punkVal->Release();
            break;
        case VT_ARRAY | VT_UI1: {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            // A locked array ends the call before the reset, so the VARIANT keeps its tag and
            // pointer and can be cleared later.
            if (FAILED(hr)) return hr;
            break;
        }
        default:
            break;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    // Without this test a self-copy would clear the source before reading it.
    if (destination == source) return S_OK;
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) return cleared;
    // Starts as a bitwise copy, whose owned pointer is then replaced or given its own reference.
    // The destination is assigned last, so a failed duplication leaves it VT_EMPTY and not sharing
    // the source's pointer.
    VARIANT copy = *source;
    switch (source->vt) {
        case VT_BSTR:
            // Copying by stored length keeps embedded null characters, and a null string stays
            // null.
            copy.bstrVal = source->bstrVal
                               ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal))
                               : nullptr;
            if (source->bstrVal && !copy.bstrVal) return E_OUTOFMEMORY;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (copy.punkVal != nullptr) copy.punkVal->AddRef();
            break;
        case VT_ARRAY | VT_UI1: {
            const HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr)) return hr;
            break;
        }
        default:
            break;
    }
    *destination = copy;
    return S_OK;
}

_variant_t::_variant_t(const _variant_t& other) {
    // VariantCopy clears its destination first, so the new object needs a valid empty tag;
    // otherwise leftover memory could be taken for an owned pointer.
    VariantInit(this);
    if (const HRESULT hr = VariantCopy(this, &other); FAILED(hr)) throw _com_error(hr);
}

_variant_t& _variant_t::operator=(const _variant_t& other) {
    if (const HRESULT hr = VariantCopy(this, &other); FAILED(hr)) throw _com_error(hr);
    return *this;
}

_variant_t _variant_t::Bool(VARIANT_BOOL value) {
    _variant_t v;
    v.vt = VT_BOOL;
    v.boolVal = value;
    return v;
}

_variant_t _variant_t::Long(LONG value) {
    _variant_t v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

_variant_t _variant_t::AttachBstr(BSTR text) {
    _variant_t v;
    // This tag makes the destructor free the string, so the caller must not free it as well.
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

VARIANT* _variant_t::GetAddress() {
    // Whoever receives the address overwrites the content without releasing it, so the old value
    // has to go first. What is written there belongs to this object.
    VariantClear(this);
    return this;
}

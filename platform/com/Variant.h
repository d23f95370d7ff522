#pragma once
#include <cstddef>

#include "platform/com/Types.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_I8 = 20,
    VT_ARRAY = 0x2000,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        int64_t llVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
    };
};
static_assert(offsetof(VARIANT, lVal) == 8);

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// Owns one VARIANT and clears it once.
class _variant_t : public VARIANT {
  public:
    _variant_t() { VariantInit(this); }
    _variant_t(const _variant_t& other);
    _variant_t& operator=(const _variant_t& other);
    ~_variant_t() { VariantClear(this); }

    static _variant_t Bool(VARIANT_BOOL value);
    static _variant_t Long(LONG value);
    // Takes ownership of `text`.
    static _variant_t AttachBstr(BSTR text);
    // Clears what is held and gives the VARIANT to write into, for out-parameters.
    VARIANT* GetAddress();
};

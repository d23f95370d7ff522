#pragma once
#include <cstddef>

#include "platform/com/Export.h"
#include "platform/com/Types.h"

struct IUnknown;
struct IDispatch;
struct IRecordInfo;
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

// A user-defined type held by value: its data and what describes it.
struct BRECORD {
    void* pvRecord;
    IRecordInfo* pRecInfo;
};

// The OLE Automation shape on LP64: 24 bytes, so that passed by value it
// travels in memory, as it does between any two clients of this ABI.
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
        BRECORD record;
    };
};
static_assert(sizeof(VARIANT) == 24 && alignof(VARIANT) == 8);
static_assert(offsetof(VARIANT, vt) == 0 && offsetof(VARIANT, wReserved1) == 2 &&
              offsetof(VARIANT, wReserved2) == 4 && offsetof(VARIANT, wReserved3) == 6);
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, dblVal) == 8 &&
              offsetof(VARIANT, bstrVal) == 8 && offsetof(VARIANT, record) == 8);
static_assert(offsetof(VARIANT, record) + offsetof(BRECORD, pRecInfo) == 16);

COM_C_API void VariantInit(VARIANT* v);
COM_C_API HRESULT VariantClear(VARIANT* v);
COM_C_API HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

// Owns one VARIANT and clears it once.
class COM_API _variant_t : public VARIANT {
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

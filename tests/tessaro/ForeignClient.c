/* A client of the component written in C from the published shapes alone:
 * its own VARIANT of the OLE layout, the interface as a table of function
 * pointers, and the runtime's C calls. */
#include <stdint.h>

typedef int32_t HRESULT;
typedef uint16_t OLECHAR;
typedef OLECHAR* BSTR;

typedef struct {
    uint16_t vt;
    uint16_t reserved1, reserved2, reserved3;
    union {
        int32_t lVal;
        int16_t boolVal;
        BSTR bstrVal;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    } value;
} ClientVariant;

enum { kVtBool = 11, kVtBstr = 8, kSlotSetOption = 11, kSlotGetOption = 12 };

typedef struct ClientDevice {
    void* const* slots;
} ClientDevice;

typedef HRESULT (*SetOptionSlot)(ClientDevice*, BSTR, ClientVariant);
typedef HRESULT (*GetOptionSlot)(ClientDevice*, BSTR, ClientVariant*);

/* From the one COM runtime every client links. */
BSTR SysAllocString(const OLECHAR* text);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

static BSTR Ascii(const char* text) {
    OLECHAR wide[64];
    int i = 0;
    for (; text[i] != 0 && i < 63; ++i) wide[i] = (OLECHAR)text[i];
    wide[i] = 0;
    return SysAllocString(wide);
}

/* Sets the flag `name` to true through slot 11, a VARIANT passed by value,
 * then reads it back through slot 12. 0 when the component holds true; a
 * number saying which step failed otherwise. */
int ForeignClientSetFlag(void* device, const char* name) {
    ClientDevice* client = (ClientDevice*)device;
    SetOptionSlot setOption = (SetOptionSlot)client->slots[kSlotSetOption];
    GetOptionSlot getOption = (GetOptionSlot)client->slots[kSlotGetOption];
    BSTR option = Ascii(name);
    ClientVariant on = {0};
    on.vt = kVtBool;
    on.value.boolVal = -1;
    /* What a careless client leaves in the rest of the union. */
    on.value.record.pRecInfo = (void*)(uintptr_t)0x5a5a5a5a5a5a5a5aULL;
    if (setOption(client, option, on) != 0) return 1;
    ClientVariant back = {0};
    const HRESULT got = getOption(client, option, &back);
    SysFreeString(option);
    if (got != 0) return 2;
    if (back.vt != kVtBool) return 3;
    return back.value.boolVal == -1 ? 0 : 4;
}

/* Reads a text option and frees what the component made with the runtime's
 * own SysFreeString; answers its length, or -1. */
int ForeignClientTextLength(void* device, const char* name) {
    ClientDevice* client = (ClientDevice*)device;
    GetOptionSlot getOption = (GetOptionSlot)client->slots[kSlotGetOption];
    BSTR option = Ascii(name);
    ClientVariant text = {0};
    const HRESULT got = getOption(client, option, &text);
    SysFreeString(option);
    if (got != 0 || text.vt != kVtBstr) return -1;
    const int length = (int)SysStringLen(text.value.bstrVal);
    SysFreeString(text.value.bstrVal);
    return length;
}

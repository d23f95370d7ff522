#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/Export.h"
#include "platform/com/Types.h"

// A BSTR points at UTF-16 text; the 32-bit byte length stands just before it
// and a NUL just after, so the text may itself hold NULs.
COM_C_API BSTR SysAllocString(LPCOLESTR text);
COM_C_API BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
COM_C_API BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength);
COM_C_API void SysFreeString(BSTR text);
COM_C_API UINT SysStringLen(BSTR text);
COM_C_API UINT SysStringByteLen(BSTR text);

// Owns one BSTR. Built from narrow text it converts with the thread's code page;
// an allocation failure throws _com_error(E_OUTOFMEMORY).
class COM_API _bstr_t {
  public:
    _bstr_t() = default;
    _bstr_t(const char* narrow);
    _bstr_t(std::string_view narrow);
    _bstr_t(std::u16string_view wide);
    // Takes ownership of `text` (fCopy false) or copies it.
    _bstr_t(BSTR text, bool copy);
    _bstr_t(const _bstr_t& other);
    _bstr_t& operator=(const _bstr_t& other);
    _bstr_t(_bstr_t&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    _bstr_t& operator=(_bstr_t&& other) noexcept;
    ~_bstr_t() { SysFreeString(text_); }

    BSTR get() const { return text_; }
    UINT length() const { return SysStringLen(text_); }
    std::u16string_view view() const { return {text_ ? text_ : u"", length()}; }
    std::string narrow() const;
    // Hands over ownership; the caller must SysFreeString it.
    BSTR Detach() { return std::exchange(text_, nullptr); }
    // For out-parameters: frees what is held and gives the slot to write into.
    BSTR* GetAddress();

  private:
    BSTR text_ = nullptr;
};

/*
 * Implements length-prefixed wide strings on malloc, and the class that owns one. Every allocation
 * goes through AllocateBytes; the length and free functions step back from the text pointer to its
 * header, so they accept only pointers made here, or null. The Sys functions report a failed
 * allocation as null, which CheckedAlloc turns into an exception for _bstr_t.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/ComError.h"
#include "platform/win/Text.h"

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps the data after the prefix aligned as malloc would align it.
constexpr size_t kHeader = 2 * kPrefix;

uint32_t* LengthSlot(BSTR text) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}
// The start of the malloc block, which is what free needs; the length slot lies 4 bytes further
// in.
char* Block(BSTR text) {
    return reinterpret_cast<char*>(text) - kHeader;
}

// Two characters take 8 + 4 + 2 = 14 bytes: the length at offset 4, the text at 8, the NUL at 12.
BSTR AllocateBytes(const void* bytes, size_t byteLength) {
    if (byteLength > std::numeric_limits<uint32_t>::max() - kHeader - 2) return nullptr;
    char* block = static_cast<char*>(std::malloc(kHeader + byteLength + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    auto text = reinterpret_cast<BSTR>(block + kHeader);
    *LengthSlot(text) = static_cast<uint32_t>(byteLength);
    // Null bytes ask for a zeroed string of that length, which the caller can fill in.
    if (bytes != nullptr)
        std::memcpy(text, bytes, byteLength);
    else
        std::memset(text, 0, byteLength);
    // A terminating NUL character, also after an odd byte length.
    std::memset(reinterpret_cast<char*>(text) + byteLength, 0, sizeof(OLECHAR));
    return text;
}

BSTR CheckedAlloc(std::u16string_view text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (b == nullptr) throw _com_error(E_OUTOFMEMORY);
    return b;
}
}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (text == nullptr) return nullptr;
    UINT n = 0;
    while (text[n] != 0) ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    return AllocateBytes(text, size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength) {
    return AllocateBytes(bytes, byteLength);
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(Block(text));
}

UINT SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : *LengthSlot(text);
}
// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

_bstr_t::_bstr_t(const char* narrow) : _bstr_t(std::string_view(narrow ? narrow : "")) {}
_bstr_t::_bstr_t(std::string_view narrow) : text_(CheckedAlloc(win::Widen(narrow))) {}
_bstr_t::_bstr_t(std::u16string_view wide) : text_(CheckedAlloc(wide)) {}
// Copies by stored length, so embedded NULs survive; SysAllocString would stop at the first.
_bstr_t::_bstr_t(BSTR text, bool copy)
    : text_(copy && text != nullptr ? CheckedAlloc({text, SysStringLen(text)}) : text) {}
_bstr_t::_bstr_t(const _bstr_t& other)
    : text_(other.text_ ? CheckedAlloc(other.view()) : nullptr) {}

_bstr_t& _bstr_t::operator=(const _bstr_t& other) {
    // The copy is made before the old text is freed, so a failed allocation leaves this string
    // unchanged.
    if (this != &other) *this = _bstr_t(other);
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept {
    if (this != &other) {
        SysFreeString(text_);
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

std::string _bstr_t::narrow() const {
    return win::Narrow(view());
}

BSTR* _bstr_t::GetAddress() {
    // Cleared as well as freed, so a callee that writes nothing leaves null, not a dangling
    // pointer.
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
}

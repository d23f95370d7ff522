#pragma once
// How the trace writes what crosses the interface: HRESULTs by name, text
// quoted so that no character it holds can end or break a line, variants
// with their type, result codes with the program's message.
#include <string>
#include <string_view>

#include "platform/com/Variant.h"

namespace calltrace {
// "S_OK", "E_POINTER (0x80004003)", "0x80001234" for one without a name.
std::string HresultText(HRESULT hr);
// Whether the HRESULT says the call failed.
inline bool Failed(HRESULT hr) {
    return hr < 0;
}
// Narrow (UTF-8) text in double quotes; quotes, backslashes and every control
// character escaped (\n, \t, \x1b), so a trace line stays one line.
std::string Quoted(std::string_view text);
// A string the component was given or gave: quoted, or null.
std::string Quoted(BSTR text);
// "VT_BOOL 1", "VT_BSTR \"name\"", "VT_EMPTY".
std::string VariantText(const VARIANT& value);
// 0, 48, 28 "Device memory is full.": the code and the program's message.
std::string ResultText(LONG code);
// A result code that says an operation failed (48, an empty level, does not).
bool IsFailure(LONG code);
}  // namespace calltrace

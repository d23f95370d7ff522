/*
 * Turns the component's raw values (HRESULTs, strings, VARIANTs and result codes) into the short
 * texts that trace lines are built from. Names come from two small tables, and a value outside
 * them falls back to its number, so an unknown code still shows. The text of strings goes through
 * Quoted, which escapes control characters and line breaks so that a value stays on one trace
 * line. IsFailure decides which result codes mark a line as failed.
 */
#include "component/TraceText.h"

#include <cstdio>

#include "component/CodeTexts.h"
#include "platform/com/Bstr.h"
#include "platform/win/Text.h"

namespace calltrace {
namespace {
struct HresultName {
    HRESULT hr;
    const char* name;
};
// HresultText compares the whole code, and one without an entry still prints as hex, so the table
// need not be complete.
constexpr HresultName kHresultNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    // How the component refuses to start an operation while another runs.
    {MakeHresult(0x800700AAu), "busy"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
    {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
};

struct VarTypeName {
    VARTYPE vt;
    const char* name;
};
// A type needs an entry here before VariantText shows its value, even if its switch has a case for
// it.
constexpr VarTypeName kVarTypeNames[] = {
    {VT_EMPTY, "VT_EMPTY"}, {VT_NULL, "VT_NULL"}, {VT_I2, "VT_I2"},     {VT_I4, "VT_I4"},
    {VT_R8, "VT_R8"},       {VT_DATE, "VT_DATE"}, {VT_BSTR, "VT_BSTR"}, {VT_ERROR, "VT_ERROR"},
    {VT_BOOL, "VT_BOOL"},   {VT_UI1, "VT_UI1"},   {VT_I8, "VT_I8"},     {VT_UNKNOWN, "VT_UNKNOWN"},
};

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Number(double value) {
    char text[40];
    // 17 significant digits are enough to tell any two doubles apart; 0.1 therefore reads
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
}  // namespace

// The two success codes stand bare, while other named codes keep their number beside the name, as
// in "E_FAIL (0x80004005)".
std::string HresultText(HRESULT hr) {
    for (const HresultName& entry : kHresultNames) {
        if (entry.hr != hr) continue;
        if (hr == S_OK || hr == S_FALSE) return entry.name;
        return std::string(entry.name) + " (" + Hex(static_cast<uint32_t>(hr)) + ")";
    }
    return Hex(static_cast<uint32_t>(hr));
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // The controls of the second range (NEL among them) and the line and
        // paragraph separators: viewers break lines at them too.
        const std::string_view rest = text.substr(i);
        if (byte == 0xC2 && rest.size() >= 2 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
            static_cast<unsigned char>(rest[1]) <= 0x9F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(rest[1]));
            out += escaped;
            ++i;
            continue;
        }
        if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Two bytes here and one by the loop pass over the three-byte sequence.
            i += 2;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Tested on the unsigned byte: where char is signed, the bytes of UTF-8 letters
                // would be negative and be escaped as controls. 0x1B becomes \x1b, while 0xC3
                // passes unchanged.
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string Quoted(BSTR text) {
    // Without quotes, so that a null pointer differs from an empty string, which reads "".
    if (text == nullptr) return "null";
    // The length is the one stored with the BSTR, so a zero character inside does not cut the text
    // short.
    return Quoted(win::Narrow({text, SysStringLen(text)}));
}

std::string VariantText(const VARIANT& value) {
    std::string type;
    for (const VarTypeName& entry : kVarTypeNames)
        if (entry.vt == value.vt) type = entry.name;
    // The match is exact, so a type combined with the array or by-reference flag ends here as a
    // number and its pointer is not followed.
    if (type.empty()) return "vt " + std::to_string(value.vt);
    switch (value.vt) {
        case VT_I2:
            return type + " " + std::to_string(value.iVal);
        case VT_I4:
            return type + " " + std::to_string(value.lVal);
        case VT_UI1:
            return type + " " + std::to_string(value.bVal);
        case VT_I8:
            return type + " " + std::to_string(value.llVal);
        case VT_BOOL:
            // The raw number and not a word: VARIANT_TRUE reads -1.
            return type + " " + std::to_string(value.boolVal);
        case VT_R8:
        case VT_DATE:
            return type + " " + Number(value.dblVal);
        case VT_ERROR:
            return type + " " + HresultText(value.scode);
        case VT_BSTR:
            return type + " " + Quoted(value.bstrVal);
        default:
            return type;
    }
}

std::string ResultText(LONG code) {
    std::string text = std::to_string(code);
    if (code == 0) return text;
    if (const auto message = ResultMessage(code)) text += " " + Quoted(win::Narrow(*message));
    return text;
}

// An empty level is an ordinary outcome and not a failure. Negative codes do count, which EndWait
// in Folding.cpp relies on when it passes -1 for an unread result.
bool IsFailure(LONG code) {
    constexpr LONG kEmptyLevel = 48;
    return code != 0 && code != kEmptyLevel;
}
}  // namespace calltrace

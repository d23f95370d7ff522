/*
 * Converts text between UTF-8 and UTF-16, both for the two Win32 calls and for the win helpers. A
 * conversion goes one code point at a time: a decoder reads it and advances the position, then an
 * encoder appends it to the output. The Win32 calls convert the whole text first and leave it to
 * Deliver to measure, copy or cut the result. The last error is set only on failure, so after a
 * success it still holds its earlier value.
 */
#include "platform/win/Text.h"

#include <algorithm>

#include "platform/win/LastError.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`, advancing it; malformed input (bad lead,
// short or bad continuation, overlong, surrogate, beyond U+10FFFF) gives U+FFFD
// and consumes exactly one byte, so the next valid character survives.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    char32_t cp = 0;
    const size_t length = win::Utf8Sequence(s.substr(pos), cp);
    if (length == 0) {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

// U+1F600 less 0x10000 is 0xF600; its top ten bits give 0xD83D and its low ten 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Needs pos < s.size(). A surrogate without its partner gives U+FFFD and uses up one unit, so the
// unit after it is still decoded on its own.
char32_t DecodeUtf16(std::u16string_view s, size_t& pos) {
    const char16_t unit = s[pos++];
    if (unit >= 0xD800 && unit <= 0xDBFF && pos < s.size() && s[pos] >= 0xDC00 &&
        s[pos] <= 0xDFFF) {
        return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (s[pos++] - 0xDC00);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return kReplacement;
    return unit;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: its top 4 bits, then 6 and 6.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <typename Char>
size_t InputLength(const Char* text, int length) {
    // Any negative length, not just -1, means NUL-terminated.
    if (length >= 0) return static_cast<size_t>(length);
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n + 1;  // the NUL is converted too
}

// Copies a converted text into the caller's buffer, or reports the size needed.
template <typename Char, typename Str>
int Deliver(const Str& converted, Char* out, int outLength, size_t (*cut)(const Str&, size_t)) {
    // A size query, the one case where out may be null. The size includes a NUL only if the input
    // did.
    if (outLength == 0) return static_cast<int>(converted.size());
    if (converted.size() <= static_cast<size_t>(outLength)) {
        std::copy(converted.begin(), converted.end(), out);
        return static_cast<int>(converted.size());
    }
    // The part that fits is still written, without a NUL added, although the call returns 0: "abc"
    // into two units leaves "ab".
    const size_t fits = cut(converted, static_cast<size_t>(outLength));
    std::copy(converted.begin(), converted.begin() + fits, out);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
}

// With a, D83D, DE00 and max 2, the last unit kept would be D83D, so the cut moves to 1.
size_t CutUtf16(const std::u16string& s, size_t max) {
    // Never split a surrogate pair.
    if (max > 0 && max < s.size() && s[max - 1] >= 0xD800 && s[max - 1] <= 0xDBFF) return max - 1;
    return max;
}

size_t CutUtf8(const std::string& s, size_t max) {
    return win::CutAtCharacter(s, max).size();
}
}  // namespace

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR out, int outLength) {
    // Checked before InputLength, which would read through a null text.
    if (text == nullptr || outLength < 0 || (outLength > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string wide = win::Widen({text, InputLength(text, length)});
    return Deliver(wide, out, outLength, &CutUtf16);
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR text, int length, LPSTR out, int outLength, LPCSTR,
                        BOOL* usedDefaultChar) {
    if (text == nullptr || outLength < 0 || (outLength > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // UTF-8 can encode every code point, so the caller's default character is not needed. A lone
    // surrogate becomes U+FFFD and is not reported here.
    if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
    const std::string narrow = win::Narrow({text, InputLength(text, length)});
    return Deliver(narrow, out, outLength, &CutUtf8);
}

namespace win {
// On a result of 0, cp may hold a partial value, so callers must go by the length.
size_t Utf8Sequence(std::string_view text, char32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    size_t length = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms, and leads above F4 only values beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // The least value that needs this length; E0 80 80 decodes to 0, below 0x800, and is refused
    // as overlong.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

std::u16string Widen(std::string_view narrow) {
    std::u16string out;
    // Enough for any input: no UTF-8 sequence gives more UTF-16 units than it has bytes, and a
    // malformed byte gives one.
    out.reserve(narrow.size());
    for (size_t pos = 0; pos < narrow.size();) AppendUtf16(out, DecodeUtf8(narrow, pos));
    return out;
}

std::string Narrow(std::u16string_view wide) {
    std::string out;
    // Only a lower bound, as one unit can take three bytes; the string grows when needed.
    out.reserve(wide.size());
    for (size_t pos = 0; pos < wide.size();) AppendUtf8(out, DecodeUtf16(wide, pos));
    return out;
}

std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] exists, as the text is longer than maxBytes. For 61 E2 82 AC and a limit of 3, end
    // steps from 3 back to 1 and only the 61 stays.
    size_t end = maxBytes;
    // Step back over continuation bytes to the lead byte, then drop that
    // character unless it ends exactly at maxBytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}
}  // namespace win

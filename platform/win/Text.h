#pragma once
#include <string>
#include <string_view>

#include "platform/win/Types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// The thread's ANSI code page is UTF-8 on this platform, so every code page
// converts as UTF-8. Invalid input becomes U+FFFD; with a buffer too small,
// output is cut at a character boundary and the call fails with
// ERROR_INSUFFICIENT_BUFFER. A length of -1 means "up to and including the NUL".
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                        int outLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                        int outLength, LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace win {
std::u16string Widen(std::string_view narrow);
std::string Narrow(std::u16string_view wide);
// The length of the well-formed UTF-8 sequence at the start of `text` (not
// empty) and its code point, or 0 for a byte that starts none.
size_t Utf8Sequence(std::string_view text, char32_t& cp);
// The longest prefix of `text` of at most `maxBytes` bytes that ends on a
// character boundary.
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes);
}  // namespace win

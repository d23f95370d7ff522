/*
 * Checks conversion between UTF-8 and UTF-16 through the win::Widen and win::Narrow helpers and
 * the Win32-style calls. The tests cover lossless round trips, replacement of malformed input, and
 * buffers too small for the result, where a character must be left out whole rather than split.
 */
#include <gtest/gtest.h>

#include "platform/win/LastError.h"
#include "platform/win/Text.h"

namespace {
TEST(TextConversion, RoundTripsEveryPlaneIncludingFourByteCharacters) {
    const std::string narrow = "Aé€😀z";  // 1, 2, 3 and 4 UTF-8 bytes
    const std::u16string wide = win::Widen(narrow);
    EXPECT_EQ(wide, u"Aé€😀z");
    EXPECT_EQ(wide.size(), 6u);  // the emoji is a surrogate pair
    EXPECT_EQ(win::Narrow(wide), narrow);
}

TEST(TextConversion, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::u16string expected;
    };
    // One U+FFFD can stand for each bad byte: in the third case E2 and 82 give two, and the valid
    // z after them survives.
    const Case cases[] = {
        {"a\xFFz", u"a\uFFFDz"},                  // a byte that never starts a character
        {"a\xC3", u"a\uFFFD"},                    // truncated two-byte sequence at the end
        {"\xE2\x82z", u"\uFFFD\uFFFDz"},          // truncated three-byte sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form of '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(win::Widen(c.input), c.expected) << c.input;
    EXPECT_EQ(win::Narrow(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx")
        << "a lone surrogate";
}

TEST(TextConversion, SmallBufferCutsAtACharacterBoundaryAndFails) {
    const char16_t text[] = u"ab€";  // "ab" + 3 bytes
    char out[4] = {'#', '#', '#', '#'};
    SetLastError(0);
    // "ab" uses two of the four bytes and the euro sign needs three, so the call returns 0 but
    // leaves "ab" in place.
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, 3, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(out, 2), "ab");
    EXPECT_EQ(out[2], '#') << "no part of the euro sign was written";

    // 2 + 3 bytes of text plus the terminator make 6; a length of -1 includes the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 6)
        << "size query counts the NUL";
    // A limit of 4 falls inside the euro sign, so the cut moves back to 2.
    EXPECT_EQ(win::CutAtCharacter("ab€", 4), "ab");
    EXPECT_EQ(win::CutAtCharacter("ab€", 5), "ab€");
}

TEST(TextConversion, WideBufferNeverSplitsASurrogatePair) {
    char16_t out[2] = {u'#', u'#'};
    // One unit is left after the a, but the emoji needs two, so the second slot stays untouched.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a😀", -1, out, 2), 0);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], u'#');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a😀", -1, nullptr, 0), 4);
}
}  // namespace

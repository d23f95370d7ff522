/*
 * Checks the project's BSTR functions and their owning wrapper, then the text forms of GUIDs and
 * error codes. The string tests rest on the length being stored apart from the text, so embedded
 * NULs are kept, and on each allocated string being freed exactly once by whoever owns it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/Guid.h"

namespace {
TEST(Bstr, LengthIsStoredBeforeTheTextAndEmbeddedNulsSurvive) {
    const char16_t text[] = {u'a', 0, u'b'};
    // The length is passed because a scan would stop at the NUL in the middle. Three characters of
    // two bytes give the 6 checked below.
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 6u) << "byte length just before the text";
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[3], 0) << "terminated after the last character";
    SysFreeString(b);
}

TEST(Bstr, NullAndEmptyAreDistinctButBothHaveLengthZero) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    SysFreeString(nullptr);  // allowed, does nothing

    // Three bytes hold one whole character, so the character count rounds down to 1.
    BSTR odd = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    SysFreeString(odd);
}

TEST(Bstr, OwnerConvertsNarrowTextAndKeepsNuls) {
    // The 12 bytes include the NUL and stop before the x. The two-byte ü becomes one unit, which
    // leaves 11.
    _bstr_t fromNarrow(std::string_view("D\xC3\xBCsseldorf\0x", 12));
    EXPECT_EQ(fromNarrow.length(), 11u);
    EXPECT_EQ(fromNarrow.view(), std::u16string_view(u"Düsseldorf\0x", 11));
    EXPECT_EQ(fromNarrow.narrow(), std::string("D\xC3\xBCsseldorf\0x", 12));

    // The copy needs a buffer of its own, since both owners free theirs.
    _bstr_t copy = fromNarrow;
    EXPECT_NE(copy.get(), fromNarrow.get());
    EXPECT_EQ(copy.view(), fromNarrow.view());

    _bstr_t out;
    *out.GetAddress() = SysAllocString(u"given");
    EXPECT_EQ(out.narrow(), "given");
    // Detach hands ownership to the caller, who must then free the string.
    BSTR detached = out.Detach();
    EXPECT_EQ(out.get(), nullptr);
    SysFreeString(detached);
}

TEST(Guid, FormatsAndParsesTheRegistryForm) {
    const GUID g{0xA6E220F5, 0x9CEC, 0x4BE8, {0x8E, 0xCF, 0xF7, 0xA1, 0x8C, 0x0C, 0x56, 0xFE}};
    EXPECT_EQ(com::ToString(g), "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}");
    EXPECT_EQ(com::ParseGuid("{a6e220f5-9cec-4be8-8ecf-f7a18c0c56fe}"), g);
    // Rejected are an empty text, missing braces, a G that is no hex digit, and a hyphen moved by
    // one place.
    for (const char* bad :
         {"", "A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE", "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FG}",
          "{A6E220F59-CEC-4BE8-8ECF-F7A18C0C56FE}"})
        EXPECT_FALSE(com::ParseGuid(bad)) << bad;
}

TEST(ComError, DescribesCodesPlainly) {
    EXPECT_EQ(_com_error(E_POINTER).ErrorMessage(), "Invalid pointer");
    EXPECT_EQ(_com_error(REGDB_E_CLASSNOTREG).ErrorMessage(), "Class not registered");
    EXPECT_EQ(_com_error(MakeHresult(0x80001234u)).ErrorMessage(), "Unknown error 0x80001234");
}
}  // namespace

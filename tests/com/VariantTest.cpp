/*
 * Checks the memory layout of VARIANT and the ownership rules of its values: copies get their own
 * string or array, and clearing frees what is held unless a lock prevents it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace {
TEST(Variant, LayoutIsTypeFirstValueAtEight) {
    EXPECT_EQ(offsetof(VARIANT, vt), 0u);
    EXPECT_EQ(offsetof(VARIANT, boolVal), 8u);
    EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
    // With 8-byte pointers, the value starts at 8 and the pair of pointers takes 16, which makes
    // 24.
    EXPECT_EQ(sizeof(VARIANT), 24u) << "the union holds the record pair";
    EXPECT_EQ(sizeof(_variant_t), sizeof(VARIANT));
}

TEST(Variant, InitClearsTheWholeValue) {
    VARIANT v;
    // Fills the memory with a pattern first, so any field that VariantInit skipped would show.
    std::memset(&v, 0xA5, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(v.record.pvRecord, nullptr);
    EXPECT_EQ(v.record.pRecInfo, nullptr);
}

TEST(Variant, CopyIsDeepAndClearFreesOwnedValues) {
    _variant_t text = _variant_t::AttachBstr(SysAllocString(u"name"));
    _variant_t copy = text;
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string_view(copy.bstrVal), u"name");

    _variant_t bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    _variant_t bytesCopy = bytes;
    EXPECT_NE(bytesCopy.parray, bytes.parray);

    // A locked array is not destroyed by clearing: the clear reports it.
    void* data = nullptr;
    SafeArrayAccessData(bytes.parray, &data);
    // The failed clear keeps the type and the array, so the same call succeeds once the lock is
    // released.
    EXPECT_EQ(VariantClear(&bytes), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(bytes.parray);
    EXPECT_EQ(VariantClear(&bytes), S_OK);
    EXPECT_EQ(bytes.vt, VT_EMPTY);
}
}  // namespace

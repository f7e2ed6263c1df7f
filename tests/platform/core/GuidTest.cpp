/*
 * Checks GUIDs in their two outside forms, braced text and 16 stored bytes, and the creation of
 * new ones. One known value is held both as fields and as bytes, so each conversion is tested
 * against a fixed answer and not only against its own inverse.
 */
#include "platform/core/Guid.h"

#include <gtest/gtest.h>

#include "platform/core/Exceptions.h"

using namespace brimlow;

namespace guid_test {
// Stored bytes from python3: uuid.UUID('{6F9619FF-8B86-D011-B42D-00C04FC964FF}').bytes_le
const uint8_t kStored[16] = {0xff, 0x19, 0x96, 0x6f, 0x86, 0x8b, 0x11, 0xd0,
                             0xb4, 0x2d, 0x00, 0xc0, 0x4f, 0xc9, 0x64, 0xff};
// The same value as the bytes above: the first field, 6F9619FF, is stored as FF 19 96 6F, while
// the last eight bytes keep their order.
const TGUID kGuid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};

TEST(Guid, TextForm) {
    EXPECT_EQ(GUIDToString(kGuid), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    EXPECT_EQ(GUIDToString(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
    // Lower-case digits are accepted on input, although the text written is always upper case.
    EXPECT_EQ(StringToGUID(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), kGuid);
    const char16_t* bad[] = {
        u"6F9619FF-8B86-D011-B42D-00C04FC964FF",    // no braces
        u"{6F9619FF-8B86-D011-B42D-00C04FC964F}",   // short
        u"{6F9619FF-8B86-D011-B42D-00C04FC964FFF}", // long
        u"{6F9619FG-8B86-D011-B42D-00C04FC964FF}",  // not hex
        u"{6F9619FF8-B86-D011-B42D-00C04FC964FF}",  // dash misplaced
        u"{6F9619FF-8B86-D011-B42D-00C04FC964FF ",  // closing brace missing
        u"",
    };
    for (const char16_t* s : bad) {
        // Both parsers must reject the same texts, one by an empty result and the other by
        // throwing.
        EXPECT_FALSE(TryStringToGUID(s)) << Utf16ToUtf8(s);
        EXPECT_THROW(StringToGUID(s), EConvertError) << Utf16ToUtf8(s);
    }
}

TEST(Guid, StoredFormIsLittleEndianFieldsThenD4) {
    const auto bytes = GUIDToBytes(kGuid);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kStored));
    EXPECT_EQ(GUIDFromBytes(std::span<const uint8_t, 16>(kStored, 16)), kGuid);
}

TEST(Guid, CreatedGuidsAreRandomVersion4) {
    const TGUID a = CreateGUID(), b = CreateGUID();
    EXPECT_NE(a, b);
    for (const TGUID& g : {a, b}) {
        // The top four bits of D3 hold the version, and the top two bits of D4[0] must be 10, the
        // standard variant; the remaining bits are free to be random.
        EXPECT_EQ(g.D3 >> 12, 4);
        EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
        EXPECT_EQ(StringToGUID(GUIDToString(g)), g);
    }
}

} // namespace guid_test

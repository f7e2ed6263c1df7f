// The component stream: byte forms of values and collections, and reading them back, including the
// errors of damaged streams.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "platform/core/Exceptions.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::test {
namespace rv_component_stream_test {

// These tests pin the exact bytes that TRVWriter produces and then let TRVReader turn bytes back
// into objects. Expected streams are put together by hand: Str gives a length byte followed by the
// characters, and Bytes supplies type codes, numbers and end markers. Written runs one writing
// step on a fresh stream, and its result is compared with those bytes or passed to a reader.
// TTestObject adds the value kinds and the defined properties that the style collections do not
// exercise. The later tests feed in unknown, damaged or out-of-range data and check whether the
// reader raises, asks its error handler or keeps the old value.
std::string Str(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }

// A persistent class with one property of each kind, a set with a non-empty default and defined
// properties.
enum class TTestFlag : uint8_t { tfA, tfB, tfC };
BRIMLOW_ENUM_LAST(TTestFlag, TTestFlag::tfC)
using TTestFlags = EnumSet<TTestFlag>;
constexpr const char* kFlagNames[] = {"tfA", "tfB", "tfC"};

class TTestObject : public TRVComponent {
public:
    // The name goes into the stream of a root or child component, and the reader finds the factory
    // by it, so it must equal the name given to RegisterComponentClass.
    const char* ClassName() const override { return "TTestObject"; }
    const TRVPropertyList& Properties() const override {
        using C = TTestObject;
        // List order is stream order. A property equal to its default is left out of the stream,
        // so each default has to match the field's initial value, or an omitted property would
        // read back differently. For Flags the default 1 is the bit of tfA, the same set that
        // FFlags starts with.
        static const TRVPropertyList list{
            RVProperty::Ordinal<C, &C::Flags, &C::SetFlags>("Flags", kFlagNames).WithDefault(1),
            RVProperty::Color<C, &C::Color, &C::SetColor>("Color").WithDefault(clNone),
            RVProperty::Float<C, &C::Scale, &C::SetScale>("Scale"),
            RVProperty::Ordinal<C, &C::Small, &C::SetSmall>("Small").WithDefault(0),
        };
        return list;
    }
    void DefineProperties(TRVFiler& filer) override {
        // Defined properties follow the listed ones in the stream. The last argument decides
        // whether the property is written, so an empty Code or Data leaves no trace.
        filer.DefineProperty("Code", [this](TRVReader& r) { Code = r.ReadString(); },
                             [this](TRVWriter& w) { w.WriteString(Code); }, !Code.empty());
        filer.DefineBinaryProperty(
            "Data",
            [this](TStream& s) {
                // The stream holds just this property's data, so its size is the length to
                // allocate. The resize must come first because ReadBuffer fills the string's own
                // storage.
                Data.resize(static_cast<size_t>(s.Size()));
                s.ReadBuffer(Data.data(), s.Size());
            },
            [this](TStream& s) { s.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size())); }, !Data.empty());
    }
    TTestFlags Flags() const { return FFlags; }
    void SetFlags(TTestFlags v) { FFlags = v; }
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    long double Scale() const { return FScale; }
    void SetScale(long double v) { FScale = v; }
    int8_t Small() const { return FSmall; }
    void SetSmall(int8_t v) { FSmall = v; }
    String Code;
    std::string Data;

private:
    TTestFlags FFlags{TTestFlag::tfA};
    TColor FColor = clNone;
    long double FScale = 0;
    int8_t FSmall = 0;
};

// The view is copied into a string because the stream it looks into is destroyed on return.
std::string Written(const auto& write) {
    TMemoryStream s;
    TRVWriter w(s);
    write(w);
    return std::string(s.View());
}

TEST(ComponentStream, TextStyleCollection) {
    TRVStyle style;
    TFontInfos styles(&style);
    TFontInfo& f = styles.Add();
    f.SetStyleName(u"Normal text");
    f.SetFontName(u"Arial");
    f.SetUnicode(true);
    // Byte 14 marks a collection and 1 opens an item. Each property is a name, a type code and a
    // value: 6 for a string with a length byte, 9 for true. The first closing zero ends the item's
    // properties, the second ends the collection.
    const std::string expected = Bytes({14, 1}) + Str("StyleName") + Bytes({6}) + Str("Normal text") + Str("FontName") +
                                 Bytes({6}) + Str("Arial") + Str("Unicode") + Bytes({9, 0, 0});
    EXPECT_EQ(Written([&](TRVWriter& w) { w.WriteCollection(styles); }), expected);

    TFontInfos read(&style);
    // ReadCollection starts after the type code, so the leading 14 is dropped. Cutting the view
    // instead of the string avoids pointing at a temporary.
    TRVReader r(std::string_view(expected).substr(1));
    r.ReadCollection(read);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read[0].StyleName(), u"Normal text");
    EXPECT_TRUE(read[0].Unicode());
    // Being at the end shows that both closing zeros were consumed.
    EXPECT_TRUE(r.AtEnd());
}

TEST(ComponentStream, AnEmptyNameIsStoredWhereTheClassStartsWithOne) {
    // A new text style is named "Font Style" in the font "Arial": empty values are written so that they
    // read back empty.
    TRVStyle style;
    TFontInfos styles(&style);
    TFontInfo& f = styles.Add();
    f.SetStyleName(u"");
    f.SetFontName(u"");
    const std::string bytes = Written([&](TRVWriter& w) { w.WriteCollection(styles); });
    EXPECT_EQ(bytes, Bytes({14, 1}) + Str("StyleName") + Bytes({6, 0}) + Str("FontName") + Bytes({6, 0}) +
                         Str("Unicode") + Bytes({9, 0, 0}));
    TFontInfos read(&style);
    TRVReader r(std::string_view(bytes).substr(1));
    r.ReadCollection(read);
    EXPECT_EQ(read[0].StyleName(), u"");
    EXPECT_EQ(read[0].FontName(), u"");
}

TEST(ComponentStream, StringForms) {
    // The wide form counts characters and the UTF-8 form counts bytes. The first text takes 6
    // bytes either way and the tie goes to the wide form; the second takes 5 bytes in UTF-8
    // against 8 in UTF-16. Plain ASCII gets the one-byte length.
    struct Case {
        const char16_t* Text;
        std::string Bytes;
    } cases[] = {
        {u"Жир", Bytes({18, 3, 0, 0, 0, 0x16, 0x04, 0x38, 0x04, 0x40, 0x04})}, // UTF-8 not shorter: vaWString
        {u"Café", Bytes({20, 5, 0, 0, 0, 'C', 'a', 'f', 0xC3, 0xA9})},           // vaUTF8String
        {u"ab", Bytes({6, 2, 'a', 'b'})},                                          // vaString
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Written([&](TRVWriter& w) { w.WriteString(c.Text); }), c.Bytes);
        TRVReader r(c.Bytes);
        EXPECT_EQ(r.ReadString(), c.Text);
    }
    const std::string longText(300, 'x');
    // A length of 300 does not fit in one byte, so the form with a four-byte length is used: 44 +
    // 1 * 256 = 300.
    EXPECT_EQ(Written([&](TRVWriter& w) { w.WriteString(S(longText)); }), Bytes({12, 44, 1, 0, 0}) + longText);
}

TEST(ComponentStream, ValuesOfEveryKindRoundTrip) {
    TTestObject o;
    o.SetFlags({});         // empty, default not empty: written as an empty set
    o.SetColor(clBlue);      // a named colour: an identifier
    o.SetScale(1.0L);
    o.SetSmall(-5);
    o.Code = u"x";
    o.Data = "\x01\x02";
    const std::string bytes = Written([&](TRVWriter& w) { w.WriteProperties(o); });
    // The empty set is code 11 followed directly by the empty name that ends it. Scale is a
    // ten-byte extended float, low byte first: significand 0x8000000000000000 and exponent 0x3FFF
    // make 1.0. Small is a signed byte, 0xFB = 251 - 256 = -5. Data has a four-byte length before
    // its two bytes.
    const std::string expected = Str("Flags") + Bytes({11, 0}) + Str("Color") + Bytes({7}) + Str("clBlue") +
                                 Str("Scale") + Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}) + Str("Small") +
                                 Bytes({2, 0xFB}) + Str("Code") + Bytes({6, 1, 'x'}) + Str("Data") +
                                 Bytes({10, 2, 0, 0, 0, 1, 2});
    EXPECT_EQ(bytes, expected);
    TTestObject p;
    // WriteProperties does not write the end of the list, so the zero that stops the EndOfList
    // loop is added here.
    const std::string list = bytes + Bytes({0});
    TRVReader r(list);
    while (!r.EndOfList()) r.ReadProperty(p);
    EXPECT_TRUE(p.Flags().toBits() == 0);
    EXPECT_EQ(p.Color(), clBlue);
    EXPECT_EQ(p.Scale(), 1.0L);
    EXPECT_EQ(p.Small(), -5);
    EXPECT_EQ(p.Code, u"x");
    EXPECT_EQ(p.Data, "\x01\x02");
    // An unnamed colour is an integer; colours are read from both forms.
    o.SetColor(0x123456);
    // The integer is stored low byte first, so 0x123456 becomes 56 34 12 00.
    EXPECT_NE(Written([&](TRVWriter& w) { w.WriteProperties(o); }).find(Str("Color") + Bytes({4, 0x56, 0x34, 0x12, 0})),
              std::string::npos);
}

TEST(ComponentStream, NestedObjectsAndCollections) {
    TRVStyle style;
    TParaInfos paras(&style);
    TParaInfo& p = paras.Add();
    p.Border().SetWidth(3);
    p.Tabs().Add().SetPosition(40);
    const std::string bytes = Written([&](TRVWriter& w) { w.WriteCollection(paras); });
    // A nested object has no record of its own: its properties stand in the owner's list under a
    // dotted name. A nested collection, as Tabs below, is an ordinary value with its own items and
    // end marker.
    EXPECT_NE(bytes.find(Str("Border.Width") + Bytes({2, 3})), std::string::npos);
    EXPECT_NE(bytes.find(Str("Tabs") + Bytes({14, 1})), std::string::npos);
    TParaInfos read(&style);
    TRVReader r(std::string_view(bytes).substr(1));
    r.ReadCollection(read);
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read[0].Border().Width(), 3);
    ASSERT_EQ(read[0].Tabs().Count(), 1);
    EXPECT_EQ(read[0].Tabs()[0].Position(), 40);
}

TEST(ComponentStream, EmptyCollectionLeavesTheTargetAsItIs) {
    TRVStyle style;
    EXPECT_EQ(Written([&](TRVWriter& w) { w.WriteCollection(TFontInfos(&style)); }), Bytes({14, 0}));
    // With the type code already taken, an empty collection is nothing but its end marker.
    const std::string end = Bytes({0});
    TRVReader r(end);
    r.ReadCollection(style.TextStyles());
    EXPECT_EQ(style.TextStyles().Count(), 6);
}

TEST(ComponentStream, UnknownPropertiesGoToTheHandler) {
    // The two unknown values are a list holding the integer 5 and a collection with one empty
    // item. Both contain zeros of their own, so the reader has to skip them by structure to arrive
    // at SpaceBefore.
    const std::string item = Bytes({1}) + Str("Nope") + Bytes({1, 2, 5, 0}) + Str("Border.Nope") + Bytes({14, 1, 0, 0}) +
                             Str("SpaceBefore") + Bytes({2, 7, 0, 0});
    TRVStyle style;
    TParaInfos read(&style);
    TRVReader strict(item);
    // Without a handler an unknown property raises.
    EXPECT_THROW(strict.ReadCollection(read), EReadError);
    int errors = 0;
    TRVReader lenient(item);
    lenient.OnError = [&](TRVReader&, const String& message, bool& handled) {
        // Both errors carry the same text, so for Border.Nope the message names only the last part
        // of the path.
        EXPECT_TRUE(message == u"Property Nope does not exist");
        ++errors;
        // Marking the error as handled makes the reader skip the value and go on with the next
        // property.
        handled = true;
    };
    lenient.ReadCollection(read);
    EXPECT_EQ(errors, 2);
    // The failed strict read used the same target, yet it leaves no second item behind.
    ASSERT_EQ(read.Count(), 1);
    EXPECT_EQ(read[0].SpaceBefore(), 7);
}

TEST(ComponentStream, RootComponents) {
    // The reader creates objects from the class name in the stream, so the class must be
    // registered before anything is read.
    RegisterComponentClass("TTestObject", [] { return std::unique_ptr<TRVComponent>(std::make_unique<TTestObject>()); });
    TTestObject o;
    o.Name = u"obj";
    o.SetSmall(1);
    auto child = std::make_unique<TTestObject>();
    child->Name = u"kid";
    o.AddChild(std::move(child));
    const std::string bytes = Written([&](TRVWriter& w) { w.WriteRootComponent(o); });
    // The zero after Small ends the root's properties and its children follow in the same form.
    // The child has only default values, so the last three zeros end its properties, its own
    // children and the root's children.
    EXPECT_EQ(bytes, "TPF0" + Str("TTestObject") + Str("obj") + Str("Small") + Bytes({2, 1, 0}) + Str("TTestObject") +
                         Str("kid") + Bytes({0, 0, 0}));
    TRVReader r(bytes);
    std::unique_ptr<TRVComponent> read = r.ReadRootComponent(nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Name, u"obj");
    EXPECT_EQ(static_cast<TTestObject&>(*read).Small(), 1);
    ASSERT_EQ(read->ChildCount(), 1);
    EXPECT_EQ(read->Child(0).Name, u"kid");
    // The RVF data-line forms.
    std::unique_ptr<TRVComponent> fromHex;
    ASSERT_TRUE(HexTextToComponent(ComponentToHexText(o), fromHex, "", {}));
    ASSERT_NE(fromHex, nullptr);
    EXPECT_EQ(fromHex->Name, u"obj");
    std::unique_ptr<TRVComponent> component;
    // An odd number of hexadecimal digits makes no whole bytes, and the next stream announces a
    // five-character class name that never comes. Both return false and leave the pointer null,
    // whereas the intact stream requested as TNope raises.
    EXPECT_FALSE(HexTextToComponent("545", component, "TTestObject", {}));
    EXPECT_FALSE(BinaryStringToComponent("TPF0\x05", component, "TTestObject", {}));
    EXPECT_EQ(component, nullptr);
    EXPECT_THROW(BinaryStringToComponent(bytes, component, "TNope", {}), EReadError);
    TMemoryStream sized;
    WriteSizedComponent(sized, o);
    // The size prefix has four bytes, low byte first. Writing the size as a single value here
    // works only while the component takes fewer than 256 bytes; it now takes 48.
    EXPECT_EQ(std::string(sized.View()), Bytes({static_cast<int>(bytes.size()), 0, 0, 0}) + bytes);
    TRVReader bad(std::string_view("TPF1"));
    EXPECT_THROW(bad.ReadRootComponent(nullptr), EReadError);
    // The signature and structure are right here, so the error comes from the class name, which
    // has no registered factory.
    const std::string unknownClass = "TPF0" + Str("TNope") + Str("") + Bytes({0, 0});
    TRVReader unknown(unknownClass);
    EXPECT_THROW(unknown.ReadRootComponent(nullptr), EReadError);
}

TEST(ComponentStream, DamagedStreamsRaiseWithoutReadingPastTheEnd) {
    TRVStyle style;
    // The cases begin with the item marker, since ReadCollection expects the type code to be gone.
    // The first announces 65535 characters with two present; the count in the second is -1 as a
    // signed number.
    const std::string cases[] = {
        Bytes({1}) + Str("StyleName") + Bytes({12, 0xFF, 0xFF, 0, 0}) + "ab", // length past the end
        Bytes({1}) + Str("StyleName") + Bytes({18, 0xFF, 0xFF, 0xFF, 0xFF}),  // negative count
        Bytes({1}) + Str("Size") + Bytes({6, 1, 'x', 0, 0}),                  // wrong type
        Bytes({1}) + Str("Style") + Bytes({11}) + Str("fsNope") + Bytes({0, 0, 0}), // unknown set member
        Bytes({1}) + Str("Size") + Bytes({22}),                               // unknown value type
        Bytes({1}) + Str("Size"),                                             // truncated
        std::string(200, '\x01'),                                             // no property name ends
    };
    for (const std::string& c : cases) {
        // A fresh target keeps a partly read item of one case out of the next.
        TFontInfos read(&style);
        TRVReader r(c);
        EXPECT_THROW(r.ReadCollection(read), EReadError) << ::testing::PrintToString(c);
    }
    // Deep nesting is refused.
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += Bytes({1});
    const std::string deepValue = Str("X") + deep;
    TRVReader r(deepValue);
    TTestObject o;
    // TTestObject has no property X. Accepting that error sends the reader on into the value, so
    // the exception comes from the 1000 lists opened inside one another and not from the name.
    r.OnError = [](TRVReader&, const String&, bool& handled) { handled = true; };
    EXPECT_THROW(r.ReadProperty(o), EReadError);
    // An ordinal outside the property's range keeps the value.
    const std::string outOfRange = Str("Small") + Bytes({3, 0x10, 0x27});
    TRVReader range(outOfRange);
    // The value 4 differs from the default 0 and from 16, the low byte of 10000, so a reset or a
    // truncated store would show.
    o.SetSmall(4);
    range.ReadProperty(o);
    EXPECT_EQ(o.Small(), 4);
}

} // namespace
} // namespace brimlow::test

// Style templates: default names, the "Normal" template, parent links and their cycles, applying a
// template chain to text and paragraph styles, copying collections, and the component stream.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Exceptions.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleTemplate.h"

namespace brimlow::test {
namespace style_template_test {

using F = TRVFontInfoProperty;
using FP = TRVFontInfoProperties;

// Narrows a UTF-16 string so that it compares with the plain literals below and prints readably
// when a check fails.
std::string Utf8(const String& s) { return Utf16ToUtf8(s); }

// Follows the counter behind Add. Each new template takes the next value that gives an unused
// name, and the collection being emptied or ResetNameCounter being called sends the counter back
// to its start.
TEST(StyleTemplates, NewTemplatesAreNamedFromTheDefaultPattern) {
    TRVStyle sheet;
    TRVStyleTemplateCollection& t = sheet.StyleTemplates();
    EXPECT_EQ(Utf8(t.Add().Name()), "Style 1");
    EXPECT_EQ(Utf8(t.Add().Name()), "Style 2");
    // Two templates exist, so the next counter value is 3. Renaming the first one to that name
    // forces Add to step over it and arrive at 4.
    t.Items(0).SetName(u"Style 3");
    EXPECT_EQ(Utf8(t.Add().Name()), "Style 4") << "a name in use is passed over";
    t.Clear();
    EXPECT_EQ(Utf8(t.Add().Name()), "Style 1") << "the only template restarts the counter";
    t.Add();
    // Removes "Style 2" and leaves "Style 1" in place. The reset counter tries 1, finds it taken
    // and settles on 2, so the number of a deleted template can come back.
    t.Delete(1);
    t.ResetNameCounter();
    EXPECT_EQ(Utf8(t.Add().Name()), "Style 2") << "after ResetNameCounter, names in use are still passed over";

    // Patterns that cannot give a distinct name per counter value fall back to "Style %d".
    const struct {
        const char16_t* Pattern;
        const char* First;
    } cases[] = {
        {u"Шаблон %d", "Шаблон 1"}, {u"%d%%", "1%"}, {u"%s", "Style 1"},
        {u"X", "Style 1"},          {u"%d-%d", "Style 1"}, {u"50%", "Style 1"},
    };
    // A usable pattern has exactly one %d, and %% stands for a literal percent sign, so "%d%%"
    // gives "1%". Each pattern gets its own collection, because the first name must come from
    // counter value 1. The second Add matters most: a pattern without a counter would give the
    // same name for ever, and the search for a free one would not end.
    for (const auto& c : cases) {
        TRVStyleTemplateCollection own(nullptr);
        own.SetDefStyleName(c.Pattern);
        EXPECT_EQ(Utf8(own.Add().Name()), c.First) << Utf8(c.Pattern);
        own.Add();
        EXPECT_EQ(own.Count(), 2) << "naming ends";
        EXPECT_NE(own.Items(0).Name(), own.Items(1).Name());
    }
}

// The collection's "Normal" template has to follow each rename, in both directions, and must be
// forgotten when that template is deleted. Otherwise GetNormalStyleTemplate would return a pointer
// to a destroyed object.
TEST(StyleTemplates, NormalTemplateFollowsTheName) {
    TRVStyleTemplateCollection t(nullptr);
    TRVStyleTemplate& a = t.Add();
    EXPECT_EQ(t.GetNormalStyleTemplate(), nullptr);
    a.SetName(u"Normal");
    EXPECT_EQ(t.GetNormalStyleTemplate(), &a);
    a.SetName(u"normal");
    EXPECT_EQ(t.GetNormalStyleTemplate(), nullptr) << "the comparison is exact";
    a.SetName(u"Normal");
    // The reference a is dead from here on, so the last check asks the collection alone.
    t.Delete(0);
    EXPECT_EQ(t.GetNormalStyleTemplate(), nullptr);
}

// Reads each identifier twice, since a second read must not draw a new number: parent links are
// stored as identifiers and would break if one changed. The set ends up with 50 entries only if no
// two templates share a value.
TEST(StyleTemplates, IdentifiersAreDrawnOnceAndDistinct) {
    TRVStyleTemplateCollection t(nullptr);
    for (int i = 0; i < 50; ++i) t.Add();
    std::set<TRVStyleTemplateId> ids;
    for (int i = 0; i < t.Count(); ++i) {
        const TRVStyleTemplateId id = t.Items(i).Id();
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 2147483646);
        EXPECT_EQ(t.Items(i).Id(), id) << "kept once drawn";
        ids.insert(id);
        EXPECT_EQ(t.FindById(id), i);
    }
    EXPECT_EQ(ids.size(), 50u);
    // Names count from 1 and indexes from 0, so "Style 7" sits at index 6. The lower-case spelling
    // finds nothing, as name lookup is case-sensitive.
    EXPECT_EQ(t.FindByName(u"Style 7"), 6);
    EXPECT_EQ(t.FindByName(u"style 7"), -1);
}

// A link is held twice, as the child's ParentId and as the pointers seen through Parent and
// Children. Each step checks that the two sides still agree after a link is made, refused, left
// unresolved or cut by a deletion.
TEST(StyleTemplates, ParentLinksRefuseCyclesAndDeletedParentsReleaseChildren) {
    TRVStyleTemplateCollection t(nullptr);
    TRVStyleTemplate& a = t.Add();
    TRVStyleTemplate& b = t.Add();
    TRVStyleTemplate& c = t.Add();
    b.SetParentId(a.Id());
    c.SetParentId(b.Id());
    EXPECT_EQ(b.Parent(), &a);
    EXPECT_EQ(a.Children(), (std::vector<TRVStyleTemplate*>{&b}));
    EXPECT_TRUE(a.IsAncestorFor(&c));
    EXPECT_FALSE(c.IsAncestorFor(&a));

    // The chain is a, then b below it, then c below b. Putting a under c would close the loop a,
    // c, b, a, and putting c under itself is the shortest loop there is.
    for (TRVStyleTemplate* self : {&a, &c}) {
        const TRVStyleTemplateId target = self == &a ? c.Id() : c.Id();
        try {
            self->SetParentId(target);
            FAIL() << "a cycle was accepted";
        } catch (const ERaveDoveError& e) {
            EXPECT_STREQ(e.what(), "Circular references are not allowed");
        }
        // A refused assignment leaves the template with no parent at all. For c this means that
        // its earlier link to b is gone too, which is why c is linked again after the loop.
        EXPECT_EQ(self->ParentId(), -1);
        EXPECT_EQ(self->Parent(), nullptr);
    }
    c.SetParentId(b.Id());
    b.SetParentId(999); // names no template: no link, the identifier stays
    EXPECT_EQ(b.ParentId(), 999);
    EXPECT_EQ(b.Parent(), nullptr);
    EXPECT_TRUE(a.Children().empty());

    // Deleting a parent resets the child's identifier to -1, unlike the unknown 999 above, which
    // is kept. The child c itself survives the deletion.
    t.Delete(b.Index());
    EXPECT_EQ(c.ParentId(), -1);
    EXPECT_EQ(c.Parent(), nullptr);
}

// Sheet text style 0: Courier New. Template A defines the size (14), its child B the colour (red).
struct ChainFixture {
    // Owns the templates that A and B point to, so the pointers are good for as long as the
    // fixture lives and neither template is deleted.
    TRVStyle Sheet;
    TRVStyleTemplate* A;
    TRVStyleTemplate* B;
    ChainFixture() {
        // The font here and the right indent below are marks: when a test meets Courier New or 7
        // in a result, the value came from style 0 and from neither template.
        Sheet.TextStyles().Items(0).SetFontName(u"Courier New");
        Sheet.ParaStyles().Items(0).SetRightIndent(7);
        A = &Sheet.StyleTemplates().Add();
        A->TextStyle().SetSize(14);
        A->TextStyle().SetColor(clGreen); // not defined by A: never applied
        // Setting a value on a template's style does not make the template define it. The set of
        // valid properties decides what is applied, so A passes on its size but not its green.
        A->SetValidTextProperties({F::rvfiSize});
        B = &Sheet.StyleTemplates().Add();
        B->TextStyle().SetColor(clRed);
        B->TextStyle().SetFontName(u"Ignored");
        B->SetValidTextProperties({F::rvfiColor});
        // Links by identifier, which needs A to be in the same collection already. From here a
        // walk from B reaches the colour first and then A's size.
        B->SetParentId(A->Id());
    }
};

// Properties are settled in steps: the template itself, then its ancestors, and for what is still
// open the "Normal" template or, when there is none, text style 0. The null second argument means
// that no paragraph style takes part.
TEST(StyleTemplates, ApplyingATextTemplateWalksTheChainThenNormalOrStyleZero) {
    ChainFixture f;
    TFontInfo style;
    style.SetFontName(u"Tahoma");
    // Colour and bold are both flagged as changed by the user. B defines the colour, so applying
    // it clears that flag, while neither template defines bold and its flag remains.
    style.SetModifiedProperties({F::rvfiColor, F::rvfiBold});
    f.B->ApplyToTextStyle(style, nullptr, true);
    EXPECT_EQ(style.Size(), 14);
    EXPECT_EQ(style.Color(), clRed);
    EXPECT_EQ(Utf8(style.FontName()), "Courier New") << "defined by neither: from text style 0";
    EXPECT_EQ(style.StyleTemplateId(), f.B->Id());
    EXPECT_EQ(style.ModifiedProperties(), FP({F::rvfiBold})) << "applied properties are no longer modified";

    // Once a template named "Normal" exists it takes over the fallback role, so the same call now
    // gives Times New Roman where it gave Courier New before.
    TRVStyleTemplate& normal = f.Sheet.StyleTemplates().Add();
    normal.SetName(u"Normal");
    normal.TextStyle().SetFontName(u"Times New Roman");
    normal.SetValidTextProperties({F::rvfiFontName});
    TFontInfo fromNormal;
    f.B->ApplyToTextStyle(fromNormal, nullptr, true);
    EXPECT_EQ(Utf8(fromNormal.FontName()), "Times New Roman");

    // Without overriding, the user's changes stay: the colour was modified.
    TFontInfo kept;
    kept.SetColor(clBlue);
    kept.SetSize(30);
    // Colour is flagged and size is not, though both were set by hand. The flag alone protects a
    // value: blue stays, while 30 gives way to A's 14.
    kept.SetModifiedProperties({F::rvfiColor});
    f.B->ApplyToTextStyle(kept, nullptr, false);
    EXPECT_EQ(kept.Color(), clBlue);
    EXPECT_EQ(kept.Size(), 14);
    EXPECT_EQ(kept.StyleTemplateId(), -1) << "only an overriding application names the template";

    // Assigning a template to a style applies it, overriding.
    TFontInfo assigned;
    // The flag would protect the colour in an application without overriding. Assign must ignore
    // it, so red replaces whatever was there.
    assigned.SetModifiedProperties({F::rvfiColor});
    assigned.Assign(*f.B);
    EXPECT_EQ(assigned.Color(), clRed);
    TRVListInfo list;
    // A list style has no way to take its values from a template, and the assignment reports this
    // as a conversion error.
    EXPECT_THROW(list.Assign(*f.B), EConvertError);
}

// The paragraph's template comes after the text template's chain and before the general fallback.
// Colour is defined by both and B wins, size comes from A, and the font, which the chain leaves
// open, is Verdana rather than the Courier New of text style 0.
TEST(StyleTemplates, TheParagraphsTemplateSuppliesWhatTheTextTemplateLeavesOpen) {
    ChainFixture f;
    TRVStyleTemplate& para = f.Sheet.StyleTemplates().Add();
    para.TextStyle().SetColor(clNavy);
    para.TextStyle().SetFontName(u"Verdana");
    para.SetValidTextProperties({F::rvfiColor, F::rvfiFontName});
    TParaInfo paraStyle;
    // The paragraph style names its template by identifier, so that template must belong to the
    // same collection as B for the lookup to find it.
    paraStyle.SetStyleTemplateId(para.Id());
    TFontInfo style;
    f.B->ApplyToTextStyle(style, &paraStyle, true);
    EXPECT_EQ(style.Color(), clRed) << "the text template's own colour wins";
    EXPECT_EQ(Utf8(style.FontName()), "Verdana");
    EXPECT_EQ(style.Size(), 14);
}

// Paragraph properties are split over two sets of valid properties, and B defines one in each, so
// both sets have to be honoured along the chain. The first pass respects the user's flag and the
// second overrides it.
TEST(StyleTemplates, ApplyingAParagraphTemplate) {
    using P = TRVParaInfoProperty;
    ChainFixture f;
    f.A->ParaStyle().SetLeftIndent(20);
    f.A->SetValidParaProperties1({P::rvpiLeftIndent});
    f.B->ParaStyle().SetAlignment(TRVAlignment::rvaRight);
    f.B->ParaStyle().SetOutlineLevel(3);
    f.B->SetValidParaProperties1({P::rvpiAlignment});
    f.B->SetValidParaProperties2({P::rvpiOutlineLevel});
    TParaInfo style;
    // The left indent is flagged while still 0, so the pass without overriding must not bring in
    // A's 20. The first indent of 9 is not flagged and is replaced by the 0 of paragraph style 0.
    style.SetModifiedProperties1({P::rvpiLeftIndent});
    style.SetFirstIndent(9);
    f.B->ApplyToParaStyle(style, false);
    EXPECT_EQ(style.LeftIndent(), 0) << "modified: kept";
    EXPECT_EQ(style.Alignment(), TRVAlignment::rvaRight);
    EXPECT_EQ(style.OutlineLevel(), 3);
    EXPECT_EQ(style.RightIndent(), 7) << "from paragraph style 0";
    EXPECT_EQ(style.FirstIndent(), 0) << "from paragraph style 0";
    // The same style is used again on purpose: with overriding, the flagged indent takes A's 20,
    // its flag goes, and the style now records B as its template.
    f.B->ApplyToParaStyle(style, true);
    EXPECT_EQ(style.LeftIndent(), 20);
    EXPECT_TRUE(style.ModifiedProperties1().Empty());
    EXPECT_EQ(style.StyleTemplateId(), f.B->Id());
}

// B does not define the size, so the comparison has to climb to A to find the value to judge by.
TEST(StyleTemplates, UnmodifiedPropertiesAreJudgedAgainstTheTemplateThatDefinesThem) {
    ChainFixture f;
    TFontInfo style;
    f.B->ApplyToTextStyle(style, nullptr, true);
    style.SetColor(clBlue);
    style.SetModifiedProperties({F::rvfiSize, F::rvfiColor, F::rvfiBold});
    // The second argument limits which flags may be dropped. Size is 14, as in A, and loses its
    // flag; blue differs from B's red and keeps it; bold is outside the set and is left as it was.
    f.B->ExcludeUnmodifiedTextStyleProperties(style, {F::rvfiSize, F::rvfiColor});
    EXPECT_EQ(style.ModifiedProperties(), FP({F::rvfiColor, F::rvfiBold}))
        << "the size equals A's, the colour differs from B's, bold was not asked about";
}

// The child is listed before its parent on purpose. When it is copied, the template it refers to
// has no copy yet, so links can be made only once all items are there.
TEST(StyleTemplates, CopyingACollection) {
    TRVStyleTemplateCollection source(nullptr);
    TRVStyleTemplate& child = source.Add();
    TRVStyleTemplate& parent = source.Add();
    parent.SetName(u"Normal");
    child.SetParentId(parent.Id());
    child.TextStyle().SetSize(33);

    TRVStyleTemplateCollection withIds(nullptr);
    // The second argument keeps the source's identifiers, so stored parent identifiers stay
    // meaningful and styles that name these templates could be matched with the copies.
    withIds.AssignStyleTemplates(source, true);
    ASSERT_EQ(withIds.Count(), 2);
    EXPECT_EQ(withIds[0].Id(), child.Id());
    EXPECT_EQ(withIds[1].Id(), parent.Id());
    EXPECT_EQ(withIds[0].Parent(), &withIds[1]) << "a parent listed after its child";
    EXPECT_EQ(withIds[0].TextStyle().Size(), 33);
    EXPECT_EQ(withIds.GetNormalStyleTemplate(), &withIds[1]);

    TRVStyleTemplateCollection fresh(nullptr);
    // Here nothing is claimed about the identifiers equalling those of the source. What must hold
    // is that the link leads to the copy of the parent and that the stored identifier agrees with
    // it.
    fresh.Assign(source);
    ASSERT_EQ(fresh.Count(), 2);
    EXPECT_EQ(fresh[0].Parent(), &fresh[1]);
    EXPECT_EQ(fresh[0].ParentId(), fresh[1].Id());
    EXPECT_EQ(Utf8(fresh[0].Name()), Utf8(child.Name()));

    std::vector<String> names;
    std::vector<TRVStyleTemplate*> objects;
    // Names and objects come out in the same order, so an index into one list serves for the
    // other.
    fresh.AssignToStrings(names, &objects);
    EXPECT_EQ(names, (std::vector<String>{child.Name(), u"Normal"}));
    EXPECT_EQ(objects, (std::vector<TRVStyleTemplate*>{&fresh[0], &fresh[1]}));
}

// Sorting by code point would put the lower-case "абзац" last, since small Cyrillic letters follow
// the capitals in Unicode. The collation places it first.
TEST(StyleTemplates, SortUsesTheCollation) {
    TRVStyleTemplateCollection t(nullptr);
    for (const char16_t* n : {u"Цитата", u"абзац", u"Заголовок"}) t.Add().SetName(n);
    // Points at "абзац" before the sort. Other objects refer to templates by pointer, so sorting
    // must move the entries and not copy contents between them.
    TRVStyleTemplate* first = &t[1];
    t.Sort();
    EXPECT_EQ(Utf8(t[0].Name()), "абзац");
    EXPECT_EQ(Utf8(t[1].Name()), "Заголовок");
    EXPECT_EQ(Utf8(t[2].Name()), "Цитата");
    EXPECT_EQ(&t[0], first) << "items keep their objects";
}

// Clearing removes the template, the flags and the direct formatting together, even a size flagged
// as modified: 40 becomes the 10 of text style 0.
TEST(StyleTemplates, ClearFormatWithoutNormalTakesStyleZero) {
    ChainFixture f;
    TFontInfo style;
    style.SetSize(40);
    style.SetStyleTemplateId(f.B->Id());
    style.SetModifiedProperties({F::rvfiSize});
    f.Sheet.StyleTemplates().ClearTextFormat(style, nullptr);
    EXPECT_EQ(style.Size(), 10);
    EXPECT_EQ(Utf8(style.FontName()), "Courier New");
    EXPECT_EQ(style.StyleTemplateId(), -1);
    EXPECT_TRUE(style.ModifiedProperties().Empty());
    TParaInfo para;
    f.Sheet.StyleTemplates().ClearParaFormat(para);
    EXPECT_EQ(para.RightIndent(), 7);
}

// Writes the properties alone, followed by the end mark that ReadSheet waits for, with no
// component header around them.
std::string WrittenSheet(const TRVStyle& sheet) {
    TMemoryStream s;
    TRVWriter w(s);
    w.WriteProperties(sheet);
    w.WriteListEnd();
    return std::string(s.View());
}

// Loading is bracketed by BeginLoading and Loaded because parent links may refer to templates that
// come later in the stream. They are resolved in Loaded, so the sheet's links are not ready before
// this returns.
void ReadSheet(const std::string& bytes, TRVStyle& sheet) {
    TRVReader r(bytes);
    sheet.BeginLoading();
    while (!r.EndOfList()) r.ReadProperty(sheet);
    r.ReadListEnd();
    sheet.Loaded();
}

// Templates are written in index order, and the parent stands second, so the reader meets the
// child's parent identifier before the template that owns it.
TEST(StyleTemplates, SheetWithTemplatesRoundTripsThroughTheComponentStream) {
    using P = TRVParaInfoProperty;
    TRVStyle sheet;
    TRVStyleTemplate& parent = sheet.StyleTemplates().Add();
    TRVStyleTemplate& child = sheet.StyleTemplates().Insert(0); // the child comes first in the stream
    parent.SetName(u"Основной");
    parent.TextStyle().SetSize(14);
    parent.SetValidTextProperties({F::rvfiSize});
    parent.ParaStyle().SetSpaceBefore(6);
    parent.SetValidParaProperties1({P::rvpiSpaceBefore});
    child.TextStyle().SetColor(clRed);
    // Italic is marked valid but keeps its default value, so the set of valid properties has to be
    // stored in its own right and cannot be worked out from the values written.
    child.SetValidTextProperties({F::rvfiColor, F::rvfiItalic});
    child.ParaStyle().SetOptions({TRVParaOption::rvpaoKeepWithNext});
    child.SetValidParaProperties2({P::rvpiKeepWithNext});
    child.SetParentId(parent.Id());
    sheet.StyleTemplates().SetDefStyleName(u"Вид %d");
    const std::string bytes = WrittenSheet(sheet);
    EXPECT_EQ(bytes.find("TextStyle.StyleName"), std::string::npos) << "the style base is not streamed in templates";
    EXPECT_NE(bytes.find("TextStyle.Color"), std::string::npos);

    TRVStyle read;
    ReadSheet(bytes, read);
    const TRVStyleTemplateCollection& t = read.StyleTemplates();
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t[0].Id(), child.Id());
    EXPECT_EQ(t[1].Id(), parent.Id());
    EXPECT_EQ(t[0].Parent(), &t[1]);
    EXPECT_EQ(t[1].Children(), (std::vector<TRVStyleTemplate*>{&t[0]}));
    EXPECT_EQ(Utf8(t[0].Name()), Utf8(child.Name()));
    EXPECT_EQ(Utf8(t[1].Name()), "Основной");
    EXPECT_EQ(t[0].ValidTextProperties(), FP({F::rvfiColor, F::rvfiItalic}));
    EXPECT_EQ(t[0].ValidParaProperties2(), child.ValidParaProperties2());
    EXPECT_EQ(t[1].ValidParaProperties1(), parent.ValidParaProperties1());
    EXPECT_EQ(t[0].TextStyle().Color(), clRed);
    EXPECT_EQ(t[1].TextStyle().Size(), 14);
    EXPECT_EQ(t[1].ParaStyle().SpaceBefore(), 6);
    EXPECT_EQ(t[0].ParaStyle().Options(), child.ParaStyle().Options());
    // The style read inside a template must belong to the template in the new sheet, which is how
    // it gets to the collection around it.
    EXPECT_EQ(t[0].TextStyle().GetOwner(), &t[0]);
}

// Outside loading SetParentId throws on a cycle, but a stream may hold one all the same. Loaded
// has to break it without failing, as later chain walks rely on every chain having an end.
TEST(StyleTemplates, LoadedLinksThatCloseACycleAreDropped) {
    TRVStyle sheet;
    sheet.BeginLoading(); // links are only stored: a cycle can be written
    TRVStyleTemplateCollection& t = sheet.StyleTemplates();
    for (int i = 0; i < 4; ++i) {
        t.Add();
        EXPECT_TRUE(t[i].Name().empty()) << "templates are not named while loading";
    }
    // The first two templates name each other and the third names itself. Links are made in index
    // order: 0 to 1 is accepted, 1 to 0 would then close the loop and is reset to -1. The unknown
    // 12345 closes nothing and is kept.
    t[0].SetParentId(t[1].Id());
    t[1].SetParentId(t[0].Id());
    t[2].SetParentId(t[2].Id());
    t[3].SetParentId(12345); // names no template
    const std::string bytes = WrittenSheet(sheet);

    TRVStyle read;
    ReadSheet(bytes, read);
    const TRVStyleTemplateCollection& r = read.StyleTemplates();
    ASSERT_EQ(r.Count(), 4);
    EXPECT_EQ(r[0].Parent(), &r[1]);
    EXPECT_EQ(r[1].Parent(), nullptr);
    EXPECT_EQ(r[1].ParentId(), -1);
    EXPECT_EQ(r[2].Parent(), nullptr);
    EXPECT_EQ(r[2].ParentId(), -1);
    EXPECT_EQ(r[3].Parent(), nullptr);
    EXPECT_EQ(r[3].ParentId(), 12345);
    TFontInfo style;
    // No value is checked here; a cycle left in place would keep this call from returning.
    r[0].ApplyToTextStyle(style, nullptr, true); // the chain walk ends
}

TEST(StyleTemplates, StyleBasePropertiesAreNotValidInsideATemplate) {
    TRVStyleTemplate t;
    for (const char* name : {"TextStyle.StyleName", "ParaStyle.Standard"}) {
        // Builds one streamed property by hand: a length byte, the name, then a value. For
        // "TextStyle.StyleName" the length is 19. The values have explicit sizes, 3 bytes and 1
        // byte, and suit the kind of each property, so the refusal comes from the name.
        std::string bytes(1, static_cast<char>(std::string_view(name).size()));
        bytes += name;
        bytes += std::string_view(name).ends_with("Name") ? std::string("\x06\x01x", 3) : std::string("\x08", 1);
        TRVReader r(bytes);
        try {
            r.ReadProperty(t);
            FAIL() << name;
        } catch (const ERaveDoveError& e) {
            EXPECT_STREQ(e.what(), "This property is not valid here");
        }
    }
}

} // namespace style_template_test
} // namespace brimlow::test

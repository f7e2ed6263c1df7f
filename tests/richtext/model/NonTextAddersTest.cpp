// Adding items that are not text to a document, and reading and changing the properties of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageList.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVTabItem.h"
#include "TestItems.h"

namespace brimlow::test {
namespace non_text_adders_test {

// A bitmap of the given size that counts how often a bitmap of its kind was freed.
class TCountedBitmap : public TBitmap {
public:
    // FromPixels returns a separate bitmap, so its bytes are loaded into this object to give the
    // counting subclass the same content. The temporary is not a TCountedBitmap, and its own end
    // therefore leaves the counter alone.
    TCountedBitmap(int width, int height, int& freed) : FFreed(freed) {
        LoadFromBytes(TBitmap::FromPixels(width, height, [](int32_t, int32_t) { return TColor(0xFFFFFF); })->Data());
    }
    // Counting in the destructor shows the moment the owner really lets the picture go, which a
    // look at the pointer could not tell.
    ~TCountedBitmap() override { ++FFreed; }

private:
    // Belongs to the caller. Bitmaps given the same variable add to one total, which lets a test
    // count several pictures together.
    int& FFreed;
};

// A document whose control window is a known address.
class TWindowedDoc : public TRVRootData {
public:
    using TRVRootData::TRVRootData;
    // Only the address of this member matters; its value is not read. The address differs per
    // document, so finding it in a control proves which document set it.
    int Window = 0;
    // The method is const but has to return a plain void*, hence the cast. Nothing writes through
    // the pointer; the control test only compares it.
    void* GetParentControl() const override { return const_cast<int*>(&Window); }
};

// "StyleNo ParaNo flags name tag" of each item.
std::string Items(const TCustomRVData& doc) {
    // The resulting string lets a whole document be compared in one expectation, and lets a
    // refused setter be checked for side effects. Fields of a single kind, such as a line width or
    // an image index, are not in it and need checks of their own.
    std::string s;
    for (int i = 0; i < doc.ItemCount(); ++i) {
        const TCustomRVItemInfo& item = *doc.GetItem(i);
        if (i) s += " | ";
        // An item without flags leaves two spaces before its quoted name, as in "0 2  'a' 0", so
        // the expected strings must keep them.
        s += std::to_string(item.StyleNo) + " " + std::to_string(item.ParaNo) + " " + Flags(item) + " '" +
             item.ItemText + "' " + std::to_string(item.Tag.AsInteger());
    }
    return s;
}

// Adds items through the plain, Ex and Tag forms of the adders, then checks the common fields in
// one string and the fields of each kind by casting. The order of the calls matters, because a
// paragraph argument of -1 takes its paragraph from the item before it.
TEST(NonTextAdders, EachKindEntersWithItsFieldsAndTheParagraphRules) {
    TWindowedDoc doc;
    TCustomImageList images;
    int freed = 0;
    doc.AddNLR("a", 0, 2);
    // The -1 is not stored: the tab takes over paragraph style 2 from "a" and gets the S flag,
    // giving "-12 2 S".
    doc.AddTab(3, -1);                      // 1: continues the paragraph
    doc.AddTab(rvsDefStyle, 1);             // 2: starts one
    doc.AddBreak();                         // 3: paragraph style 0 of its own
    doc.AddTab(0, -1);                      // 4: never continues a break: a paragraph in style 0
    doc.AddBreakExTag(3, TRVBreakStyle::rvbsDashed, 0x0000FF, 7);
    // Names paragraph 1 explicitly and so starts a paragraph. The hotspot and the picture after it
    // pass -1 and both come out as "1 S".
    doc.AddBulletExTag("b", 2, &images, 1, 8);
    doc.AddHotspotEx("h", 4, 5, &images, -1);
    auto picture = std::make_unique<TCountedBitmap>(2, 3, freed);
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It later
    // shows that the document keeps this very object and not a copy.
    const TGraphic* pictureObject = picture.get();
    doc.AddPictureExTag("p", std::move(picture), -1, TRVVAlign::rvvaMiddle, 9);
    doc.AddHotPicture("q", std::make_unique<TCountedBitmap>(1, 1, freed), 2, TRVVAlign::rvvaAbsTop);
    auto control = std::make_unique<TControl>();
    const TControl* controlObject = control.get();
    doc.AddControlExTag("c", std::move(control), -1, TRVVAlign::rvvaAbsBottom, 10);
    doc.AddBreakTag(11);
    doc.AddBreakEx(2, TRVBreakStyle::rvbs3d, 0x00FF00);
    // Starts a paragraph in style 0 after the break, which the next three items continue with -1.
    // The last control names style 3 and so has no S flag.
    doc.AddBulletEx("e", 0, &images, 0);
    doc.AddHotspotExTag("f", 1, 2, &images, -1, 12);
    doc.AddPictureEx("g", std::make_unique<TCountedBitmap>(1, 1, freed), -1, TRVVAlign::rvvaBaseline);
    doc.AddHotPictureTag("i", std::make_unique<TCountedBitmap>(1, 1, freed), -1, TRVVAlign::rvvaBaseline, 13);
    doc.AddControlEx("j", std::make_unique<TControl>(), 3, TRVVAlign::rvvaBaseline);

    // The first number tells the kind: -1 break, -3 picture, -4 hotspot, -5 control, -6 bullet,
    // -10 hot picture, -12 tab, while text shows its style index 0. The last number is the tag,
    // which is 0 for adders that take none. Breaks show paragraph 0 and no S flag wherever they
    // were added.
    EXPECT_EQ(Items(doc), "0 2  'a' 0 | -12 2 S '' 0 | -12 1  '' 0 | -1 0  '' 0 | -12 0  '' 0 | -1 0  '' 7 | "
                          "-6 1  'b' 8 | -4 1 S 'h' 0 | -3 1 S 'p' 9 | -10 2  'q' 0 | -5 2 S 'c' 10 | "
                          "-1 0  '' 11 | -1 0  '' 0 | -6 0  'e' 0 | -4 0 S 'f' 12 | -3 0 S 'g' 0 | "
                          "-10 0 S 'i' 13 | -5 3  'j' 0");
    // Kinds and fields, item by item.
    EXPECT_EQ(dynamic_cast<TRVTabItemInfo&>(*doc.GetItem(1)).TextStyleNo, 3);
    // The default-style constant is kept as given and not turned into a real style index when the
    // tab is added.
    EXPECT_EQ(dynamic_cast<TRVTabItemInfo&>(*doc.GetItem(2)).TextStyleNo, rvsDefStyle);
    // AddBreak takes no arguments, so these three values are its defaults. The casts to references
    // throw when an item is of another kind, which fails the test as well.
    const auto& line = dynamic_cast<TRVBreakItemInfo&>(*doc.GetItem(3));
    EXPECT_EQ(line.LineWidth, 1);
    EXPECT_EQ(line.Style, TRVBreakStyle::rvbsLine);
    EXPECT_EQ(line.Color, clNone);
    const auto& dashed = dynamic_cast<TRVBreakItemInfo&>(*doc.GetItem(5));
    EXPECT_EQ(dashed.LineWidth, 3);
    EXPECT_EQ(dashed.Style, TRVBreakStyle::rvbsDashed);
    EXPECT_EQ(dashed.Color, 0x0000FF);
    const auto& bullet = dynamic_cast<TRVBulletItemInfo&>(*doc.GetItem(6));
    EXPECT_EQ(bullet.ImageList, &images);
    EXPECT_EQ(bullet.ImageIndex, 2);
    const auto& hotspot = dynamic_cast<TRVHotspotItemInfo&>(*doc.GetItem(7));
    EXPECT_EQ(hotspot.ImageIndex, 4);
    EXPECT_EQ(hotspot.HotImageIndex, 5);
    const auto& pic = dynamic_cast<TRVGraphicItemInfo&>(*doc.GetItem(8));
    EXPECT_EQ(pic.Image.get(), pictureObject);
    EXPECT_EQ(pic.VAlign, TRVVAlign::rvvaMiddle);
    // Only the type is in question here, so the pointer form of the cast is enough: a plain
    // picture in this place would give null.
    EXPECT_NE(dynamic_cast<TRVHotGraphicItemInfo*>(doc.GetItem(9)), nullptr);
    const auto& ctrl = dynamic_cast<TRVControlItemInfo&>(*doc.GetItem(10));
    EXPECT_EQ(ctrl.Control.get(), controlObject);
    EXPECT_EQ(ctrl.VAlign, TRVVAlign::rvvaAbsBottom);
    // The adder connects the control to the window that GetParentControl returned; the test itself
    // never sets Parent.
    EXPECT_EQ(controlObject->Parent, &doc.Window);
    EXPECT_EQ(dynamic_cast<TRVBreakItemInfo&>(*doc.GetItem(12)).LineWidth, 2);
    // The document owns the pictures: they go with it.
    doc.Clear();
    // The four are the pictures "p", "q", "g" and "i". Clear is called explicitly because the
    // counter is declared after the document and would be gone before the document's destructor
    // ran.
    EXPECT_EQ(freed, 4);
}

// Checks that AddFmt formats first and adds afterwards, so that a failing format cannot leave a
// half-made item behind.
TEST(NonTextAdders, FormattedTextAndItsErrors) {
    TRVStyle style;
    TRVRootData doc(&style);
    // The arguments are a list of mixed types matched to the specifiers in order: %d takes 12 and
    // %s takes the string. The Cyrillic letters must survive in both the format and the argument.
    doc.AddFmt(u"%d шт. по %s", {12, u"100 г"}, 0, 1);
    doc.AddFmt(u"%.2f", {2.5}, 0, -1);
    ASSERT_EQ(doc.ItemCount(), 2);
    EXPECT_EQ(doc.GetItemTextW(0), u"12 шт. по 100 г");
    EXPECT_EQ(doc.GetItemPara(0), 1);
    // The precision pads as well as rounds: 2.5 with two decimals becomes "2.50".
    EXPECT_EQ(doc.GetItemTextW(1), u"2.50");
    EXPECT_TRUE(doc.GetItem(1)->SameAsPrev());
    // A specifier without its argument, or of another type, adds nothing.
    EXPECT_THROW(doc.AddFmt(u"%d %d", {1}, 0, 0), EConvertError);
    // An argument is present but is a string where %d wants a whole number. It is refused and not
    // converted, with the same exception as a missing argument.
    EXPECT_THROW(doc.AddFmt(u"%d", {u"x"}, 0, 0), EConvertError);
    EXPECT_EQ(doc.ItemCount(), 2);
}

// One item of each kind: text, break, tab, bullet, hotspot, picture, hot picture, control, marker.
class KindAccess : public ::testing::Test {
protected:
    // The calls must stay in the order of the enum below, because the tests use its values as item
    // indexes. A new kind has to be inserted at the same place in both.
    KindAccess() {
        doc.AddNLR("t", 0, 0);
        doc.AddBreakEx(2, TRVBreakStyle::rvbsDotted, 0x123456);
        doc.AddTab(0, 0);
        doc.AddBulletExTag("b", 1, &images, -1, 5);
        doc.AddHotspotExTag("h", 2, 3, &images, -1, 6);
        doc.AddPictureExTag("p", std::make_unique<TCountedBitmap>(4, 5, freed), -1, TRVVAlign::rvvaMiddle, 7);
        doc.AddHotPicture("q", std::make_unique<TCountedBitmap>(1, 1, freed), -1, TRVVAlign::rvvaBaseline);
        doc.AddControlExTag("c", std::make_unique<TControl>(), -1, TRVVAlign::rvvaAbsTop, 8);
        // The marker has no adder of its own among those used here, so it is built by hand and
        // given to AddItemR with an empty name.
        doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false));
        // Continues the marker's paragraph with a text. This is item 9, past the last enum value,
        // so the loop over the kinds does not reach it.
        doc.AddNLR("m", 0, -1);
    }
    // Each value is the index of the item of that kind: Text is 0 and Marker is 8.
    enum { Text, Break, Tab, Bullet, Hotspot, Picture, HotPicture, Control, Marker };
    // Declared before the document and so destroyed after it: the pictures still raise the counter
    // while the document is being destroyed. The image list, to which the bullets point, stands
    // before the document too.
    int freed = 0;
    TCustomImageList images;
    TRVRootData doc;
};

// Calls each accessor on each of the nine items, 12 times 9 or 108 calls, and expects success or
// one fixed error text. The match is by class and not by exact kind: a hotspot passes for a bullet
// and a hot picture for a picture, but not the other way round.
TEST_F(KindAccess, EachAccessorTakesItsKindAndDerivedKindsOnly) {
    // Shared output variables for the getters in the table. Their values are not checked here,
    // only whether the call was accepted.
    TRVRawByteString name;
    TRVTag tag;
    int index = 0, hot = 0;
    TCustomImageList* list = nullptr;
    TGraphic* graphic = nullptr;
    TControl* control = nullptr;
    TRVVAlign vAlign{};
    uint8_t width = 0;
    TRVBreakStyle breakStyle{};
    TColor color = 0;
    // One row of the table: the name is for failure messages, the call takes the item index, and
    // Accepted lists the kinds that must not raise the error.
    struct Accessor {
        const char* Name;
        std::function<void(int itemNo)> Call;
        std::vector<int> Accepted;
    };
    const std::vector<Accessor> accessors{
        {"GetBreakInfo", [&](int i) { doc.GetBreakInfo(i, width, breakStyle, color, tag); }, {Break}},
        {"SetBreakInfo", [&](int i) { doc.SetBreakInfo(i, 1, TRVBreakStyle::rvbsLine, 0, 0); }, {Break}},
        {"GetBulletInfo", [&](int i) { doc.GetBulletInfo(i, name, index, list, tag); }, {Bullet, Hotspot}},
        {"SetBulletInfo", [&](int i) { doc.SetBulletInfo(i, "x", 0, list, 0); }, {Bullet, Hotspot}},
        {"GetHotspotInfo", [&](int i) { doc.GetHotspotInfo(i, name, index, hot, list, tag); }, {Hotspot}},
        {"SetHotspotInfo", [&](int i) { doc.SetHotspotInfo(i, "x", 0, 0, list, 0); }, {Hotspot}},
        {"GetPictureInfo", [&](int i) { doc.GetPictureInfo(i, name, graphic, vAlign, tag); }, {Picture, HotPicture}},
        {"SetPictureInfo", [&](int i) { doc.SetPictureInfo(i, "x", nullptr, TRVVAlign::rvvaBaseline, 0); },
         {Picture, HotPicture}},
        {"GetControlInfo", [&](int i) { doc.GetControlInfo(i, name, control, vAlign, tag); }, {Control}},
        {"SetControlInfo", [&](int i) { doc.SetControlInfo(i, "x", TRVVAlign::rvvaBaseline, 0); }, {Control}},
        // Inline items, but not tabs and markers.
        {"GetItemVAlign", [&](int i) { doc.GetItemVAlign(i); }, {Bullet, Hotspot, Picture, HotPicture, Control}},
        {"SetItemVAlign", [&](int i) { doc.SetItemVAlign(i, TRVVAlign::rvvaMiddle); },
         {Bullet, Hotspot, Picture, HotPicture, Control}},
    };
    // The rows share one document, so what an accepted setter changes stays changed for the later
    // rows. The kinds stay the same, and nothing here depends on the old values.
    for (const Accessor& a : accessors)
        for (int kind = Text; kind <= Marker; ++kind) {
            const bool accepted = std::find(a.Accepted.begin(), a.Accepted.end(), kind) != a.Accepted.end();
            // Taken anew before each call, since earlier setters may have changed names and tags.
            // A refused call must leave exactly this state.
            const std::string before = Items(doc);
            EXPECT_EQ(ErrorOf([&] { a.Call(kind); }),
                      accepted ? "no error" : "Can't get or set this kind of information for this item")
                << a.Name << " on item " << kind;
            if (!accepted) {
                EXPECT_EQ(Items(doc), before) << a.Name << " changed item " << kind;
            }
        }
    // Indexes outside the document are the list's error.
    EXPECT_THROW(doc.GetBreakInfo(99, width, breakStyle, color, tag), EListError);
    // The document has ten items, 0 to 9, so 99 lies past the end and -1 before the start. Both
    // must raise the list's exception and not the message about the kind.
    EXPECT_THROW(doc.GetItemVAlign(-1), EListError);
}

// Reads back what the fixture's constructor stored, changes it, and reads again. The fields a
// setter must leave alone are checked too.
TEST_F(KindAccess, GettersAnswerAndSettersChangeWhatTheySay) {
    uint8_t width = 0;
    TRVBreakStyle breakStyle{};
    TColor color = 0;
    TRVTag tag;
    doc.GetBreakInfo(Break, width, breakStyle, color, tag);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(breakStyle, TRVBreakStyle::rvbsDotted);
    EXPECT_EQ(color, 0x123456);
    doc.SetBreakInfo(Break, 4, TRVBreakStyle::rvbsRectangle, 0x00FF00, 9);
    doc.GetBreakInfo(Break, width, breakStyle, color, tag);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(breakStyle, TRVBreakStyle::rvbsRectangle);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_EQ(tag.AsInteger(), 9);

    // Bullets and hotspots: indexes, tag and name change, the image list stays.
    TCustomImageList other;
    TRVRawByteString name;
    int index = 0, hot = 0;
    TCustomImageList* list = nullptr;
    doc.SetBulletInfo(Bullet, "bb", 6, &other, 10);
    doc.GetBulletInfo(Bullet, name, index, list, tag);
    EXPECT_EQ(name, "bb");
    EXPECT_EQ(index, 6);
    EXPECT_EQ(list, &images);
    EXPECT_EQ(tag.AsInteger(), 10);
    doc.SetHotspotInfo(Hotspot, "hh", 7, 8, &other, 11);
    doc.GetHotspotInfo(Hotspot, name, index, hot, list, tag);
    EXPECT_EQ(name, "hh");
    EXPECT_EQ(index, 7);
    EXPECT_EQ(hot, 8);
    EXPECT_EQ(list, &images);
    EXPECT_EQ(tag.AsInteger(), 11);

    // Controls: the control stays; true only when the alignment changed.
    TControl* control = nullptr;
    TRVVAlign vAlign{};
    doc.GetControlInfo(Control, name, control, vAlign, tag);
    // Remembers the control's address so that the later read can show that the setter kept the
    // same object.
    const TControl* own = control;
    EXPECT_EQ(vAlign, TRVVAlign::rvvaAbsTop);
    // The alignment is the one the item already has, so the answer is false although name and tag
    // are new. The next call differs only in alignment and answers true.
    EXPECT_FALSE(doc.SetControlInfo(Control, "cc", TRVVAlign::rvvaAbsTop, 12));
    EXPECT_TRUE(doc.SetControlInfo(Control, "cc", TRVVAlign::rvvaRight, 12));
    doc.GetControlInfo(Control, name, control, vAlign, tag);
    EXPECT_EQ(control, own);
    EXPECT_EQ(name, "cc");
    EXPECT_EQ(vAlign, TRVVAlign::rvvaRight);
    EXPECT_EQ(tag.AsInteger(), 12);

    // AddBulletExTag takes no alignment, yet a bullet has one that can be set and read like a
    // picture's.
    doc.SetItemVAlign(Bullet, TRVVAlign::rvvaAbsMiddle);
    EXPECT_EQ(doc.GetItemVAlign(Bullet), TRVVAlign::rvvaAbsMiddle);
}

// The answer depends on size and alignment alone, not on whether the picture object changed. Name
// and tag are stored in each case, even when the answer is false.
TEST_F(KindAccess, SetPictureInfoAnswersWhetherThePictureMustBeLaidOutAgain) {
    struct Case {
        const char* Rule;
        int Width, Height; // the new picture's size; 0: none given, -1: the item's own picture object given
        TRVVAlign VAlign;
        bool Answer;
    };
    const Case cases[] = {
        {"the same picture and alignment", 0, 0, TRVVAlign::rvvaMiddle, false},
        {"the same picture, another alignment", 0, 0, TRVVAlign::rvvaAbsBottom, true},
        {"its own picture object and alignment", -1, 0, TRVVAlign::rvvaMiddle, false},
        {"its own picture object, another alignment", -1, 0, TRVVAlign::rvvaAbsBottom, true},
        {"another picture of the same size", 4, 5, TRVVAlign::rvvaMiddle, false},
        {"another picture, another width", 6, 5, TRVVAlign::rvvaMiddle, true},
        {"another picture, another height", 4, 6, TRVVAlign::rvvaMiddle, true},
    };
    for (const Case& c : cases) {
        // A new document for each case, so that each starts from a 4 by 5 picture aligned to the
        // middle with tag 7.
        TRVRootData pictures;
        int picturesFreed = 0;
        pictures.AddPictureExTag("p", std::make_unique<TCountedBitmap>(4, 5, picturesFreed), 0,
                                 TRVVAlign::rvvaMiddle, 7);
        TGraphic* own = dynamic_cast<TRVGraphicItemInfo&>(*pictures.GetItem(0)).Image.get();
        std::unique_ptr<TGraphic> replacement;
        if (c.Width > 0) replacement = std::make_unique<TCountedBitmap>(c.Width, c.Height, picturesFreed);
        // For a moment two smart pointers hold the same picture. SetPictureInfo has to recognise
        // its own object and keep it; freeing it as the old picture would leave the item with a
        // dead pointer.
        if (c.Width < 0) replacement.reset(own); // the caller hands back what GetPictureInfo showed it
        // Must be worked out before the call, because the move empties the replacement. With no
        // new picture, the item has to go on showing its own.
        const TGraphic* expected = c.Width > 0 ? replacement.get() : own;
        // Starting from 4 by 5, a new 4 by 5 picture with the same alignment answers false, while
        // 6 by 5 or 4 by 6 answers true.
        EXPECT_EQ(pictures.SetPictureInfo(0, "n", std::move(replacement), c.VAlign, 3), c.Answer) << c.Rule;
        TRVRawByteString name;
        TGraphic* graphic = nullptr;
        TRVVAlign vAlign{};
        TRVTag tag;
        pictures.GetPictureInfo(0, name, graphic, vAlign, tag);
        EXPECT_EQ(graphic, expected) << c.Rule;
        // Old and new picture share the counter. A total of 1 means the old one was freed and the
        // new one still lives; 2 would mean the new one was lost as well.
        EXPECT_EQ(picturesFreed, c.Width > 0 ? 1 : 0) << c.Rule << ": the old picture is freed when replaced, else nothing";
        EXPECT_EQ(name, "n");
        EXPECT_EQ(vAlign, c.VAlign);
        EXPECT_EQ(tag.AsInteger(), 3);
    }
}

}  // namespace non_text_adders_test
}  // namespace brimlow::test

// Round trip over generated documents: writing, reading and writing again gives the same bytes in both
// forms, and the text form reads into the same document as the binary form.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "RVFTestSupport.h"
#include "platform/core/Random.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVUni.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/TableFixtures.h"

namespace brimlow::test {
using namespace brimlow::testing;
namespace rvf_round_trip_test {

// Used both for saving and for the documents that read the result back, so it holds the load
// options beside the save ones. The binary flag is left out because Saved adds it for one form
// only.
constexpr TRVFOptions kStoreAll{TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles,
                                TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoLoadDocProperties,
                                TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                TRVFOption::rvfoSaveLayout, TRVFOption::rvfoLoadLayout};

// Builds a pseudo-random document from a seed. Each choice comes from R or Tables, so the seed in
// a failure message is enough to build the failing document again. Adding, removing or moving a
// draw changes the documents of the seeds that reach it.
class Generator {
public:
    explicit Generator(uint32_t seed) : R(seed), Tables(seed) {}

    // The string tag option and the style sheet have to be in place before the first item: Tag()
    // makes string tags, and the Add methods pick style numbers below the current counts. The loop
    // runs 1 to 40 times, but a marker paragraph adds two items in one pass.
    void Fill(RVFDoc& d) {
        d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoTagsArePChars);
        Styles(d.Style);
        const int items = 1 + R.Next(40);
        for (int i = 0; i < items; ++i) {
            // Draws 10 to 14 fall to the default, so a third of the passes add plain text. That
            // gives runs of neighbouring text items, which the writer can gather into shared
            // records.
            switch (R.Next(15)) {
            case 0: AddBreak(d); break;
            case 1: AddInline(d, Tab(d)); break;
            case 2: AddInline(d, Picture(d)); break;
            case 3: AddMarkerParagraph(d); break;
            case 4: AddInline(d, Bullet(d)); break;
            case 5: AddInline(d, Control(d)); break;
            case 6: AddInline(d, Label(d, std::make_unique<TRVLabelItemInfo>(&d.Doc))); break;
            case 7: AddInline(d, Seq(d)); break;
            case 8: AddInline(d, Note(d)); break;
            case 9: Tables.Add(d.Doc); break;
            default: AddText(d); break;
            }
        }
        if (R.Next(3) == 0) d.Doc.AddNamedCheckpointExTag(Text(4), R.Next(2) == 1, Tag());
        for (int i = R.Next(3); i > 0; --i) d.Doc.GetDocProperties()->push_back(Text(10));
        if (R.Next(2) == 0) {
            TRVDocParameters& p = *d.Doc.GetDocParameters(true);
            p.Units = static_cast<TRVUnits>(R.Next(6));
            // Sevenths mostly have no finite decimal or binary form: a draw of 3 gives 1.428571...
            // The width therefore shows whether a number survives being written, read and written
            // again.
            p.PageWidth = 1 + R.Next(1000) / 7.0L;
            p.ZoomPercent = 10 + R.Next(300);
            p.Author = Text(8);
        }
    }

private:
    String Text(int maxLength) {
        // Mixes plain letters with the characters the format has to treat specially: quotes, CR
        // and LF, U+2029, which ends a paragraph in binary Unicode records, and letters outside
        // ASCII.
        static const char16_t kChars[] = u"abc xyzЖжё\"'=\r\n\t\u2029\u00e9\u20ac01";
        String s;
        // The length runs from 0 to maxLength, so names, hints and texts can be empty. The array
        // also holds its terminating NUL, and the "- 1" keeps that out of the draw.
        for (int n = R.Next(maxLength + 1); n > 0; --n) s.push_back(kChars[R.Next(std::size(kChars) - 1)]);
        return s;
    }
    TRVTag Tag() {
        switch (R.Next(4)) {
        case 0: return TRVTag::FromString(u"t" + Text(6)); // an empty string tag is stored as no tag
        // The text "0" has to come back as a string tag, although a missing tag is written as a
        // bare 0. Only the quotes tell them apart.
        case 1: return TRVTag::FromString(u"0");
        default: return TRVTag();
        }
    }
    // Adds to the styles a new sheet already has. List styles may stay at zero, which
    // AddMarkerParagraph has to handle.
    void Styles(TRVStyle& style) {
        TFontInfos& fonts = style.TextStyles();
        for (int i = R.Next(4); i > 0; --i) {
            TFontInfo& f = fonts.Add();
            f.SetStyleName(Text(8));
            f.SetSize(6 + R.Next(30));
            f.SetColor(R.Next(2) ? clBlue : TColor(R.Next(0x1000000)));
            // Values 0 to 15 give each combination of the four lowest style flags.
            f.SetStyle(TFontStyles::fromBits(static_cast<uint64_t>(R.Next(16))));
            // About one added style in three is 8-bit, which sends AddText down its code page
            // branch. The charset there must match the 1251 used in that conversion.
            f.SetUnicode(R.Next(3) != 0);
            if (!f.Unicode()) f.SetCharset(204); // Cyrillic: code page 1251
        }
        for (int i = R.Next(3); i > 0; --i) {
            TRVListInfo& list = style.ListStyles().Add();
            list.SetStyleName(Text(6));
            for (int l = 1 + R.Next(3); l > 0; --l) {
                TRVListLevel& level = list.Levels().Add();
                level.SetListType(static_cast<TRVListType>(R.Next(6)));
                level.SetStartFrom(R.Next(5));
                level.SetLeftIndent(R.Next(60));
                if (R.Next(2)) level.SetFormatString(u"%0:s." + Text(2));
                if (R.Next(3) == 0) level.SetFormatStringW(Text(3));
            }
        }
        TParaInfos& paras = style.ParaStyles();
        for (int i = R.Next(3); i > 0; --i) {
            TParaInfo& p = paras.Add();
            p.SetFirstIndent(R.Next(50) - 10);
            p.SetAlignment(static_cast<TRVAlignment>(R.Next(4)));
            p.Border().SetWidth(R.Next(4));
            for (int t = R.Next(3); t > 0; --t) p.Tabs().Add().SetPosition(10 + R.Next(300));
        }
    }
    std::unique_ptr<TCustomRVItemInfo> Tab(RVFDoc& d) {
        auto tab = std::make_unique<TRVTabItemInfo>(&d.Doc);
        tab->StyleNo = rvsnTab;
        // One tab in four takes rvsDefStyle instead of a real index, a value that is written as a
        // number even where styles are referred to by name.
        tab->SetAssociatedTextStyleNo(R.Next(4) == 0 ? rvsDefStyle : R.Next(d.Style.TextStyles().Count()));
        return tab;
    }
    std::unique_ptr<TCustomRVItemInfo> Picture(RVFDoc& d) {
        const int w = 1 + R.Next(5), h = 1 + R.Next(5);
        // The colour depends on the position, and no two pixels are alike: y * 7 reaches at most
        // 28, less than one step of 40 in x, and the last pixel of a 5 by 5 picture is 160 + 28 =
        // 188. Rows or columns swapped while reading would change the next save.
        auto pic = std::make_unique<TRVGraphicItemInfo>(
            &d.Doc, TBitmap::FromPixels(w, h, [&](int32_t x, int32_t y) { return TColor((x * 40 + y * 7) & 0xFFFFFF); }),
            static_cast<TRVVAlign>(R.Next(5)));
        pic->StyleNo = R.Next(3) == 0 ? rvsnHotPicture : rvsnPicture;
        if (R.Next(3) == 0) pic->SetExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, 10 + R.Next(50));
        if (R.Next(3) == 0) pic->SetExtraStrProperty(TRVExtraItemStrProperty::rvespAlt, Text(5));
        return pic;
    }
    std::unique_ptr<TCustomRVItemInfo> Bullet(RVFDoc& d) {
        TCustomImageList* list = &TestImageList();
        if (R.Next(2) == 0) return std::make_unique<TRVBulletItemInfo>(&d.Doc, R.Next(3), list, TRVVAlign(R.Next(5)));
        return std::make_unique<TRVHotspotItemInfo>(&d.Doc, R.Next(3), R.Next(3), list, TRVVAlign(R.Next(5)));
    }
    std::unique_ptr<TCustomRVItemInfo> Control(RVFDoc& d) {
        auto control = std::make_unique<TTestControl>();
        control->Width = R.Next(200);
        control->Height = R.Next(30);
        control->Caption = Text(6);
        auto item = std::make_unique<TRVControlItemInfo>(&d.Doc, std::move(control), TRVVAlign(R.Next(5)));
        item->FResizable = R.Next(2) == 0;
        item->FVisible = R.Next(3) != 0;
        return item;
    }
    // Takes the concrete type so that the text is set for plain labels only, while sequences and
    // notes share the remaining settings. The result is handed on as the base type that AddInline
    // expects.
    template <typename T>
    std::unique_ptr<TCustomRVItemInfo> Label(RVFDoc& d, std::unique_ptr<T> label) {
        label->SetTextStyleNo(R.Next(d.Style.TextStyles().Count()));
        label->SetMinWidth(R.Next(3) == 0 ? R.Next(100) : 0);
        label->SetAlignment(TAlignment(R.Next(3)));
        label->ProtectTextStyleNo = R.Next(2) == 0;
        label->RemoveInternalLeading = R.Next(3) == 0;
        if constexpr (std::is_same_v<T, TRVLabelItemInfo>) label->Text = Text(8);
        return label;
    }
    std::unique_ptr<TCustomRVItemInfo> Seq(RVFDoc& d) {
        // Two of the names differ only in case, so folding the case on the way would change the
        // bytes.
        static const char16_t* kNames[] = {u"Figure", u"figure", u"Table"};
        auto seq = std::make_unique<TRVSeqItemInfo>(&d.Doc, kNames[R.Next(3)], TRVSeqType(R.Next(5)), 0,
                                                    R.Next(20), R.Next(4) == 0);
        if (R.Next(3) == 0) seq->FormatString = u"(%s)";
        return Label(d, std::move(seq));
    }
    // A note holds a document of its own: a reference item, text that continues its line
    // (paragraph -1) and, half the time, a second paragraph. The reference is created with the
    // note's document as its parent, not with d.Doc.
    std::unique_ptr<TCustomRVItemInfo> Note(RVFDoc& d) {
        std::unique_ptr<TCustomRVNoteItemInfo> note;
        if (R.Next(2) == 0) note = std::make_unique<TRVFootnoteItemInfo>(&d.Doc, 0, R.Next(5), R.Next(4) == 0);
        else note = std::make_unique<TRVEndnoteItemInfo>(&d.Doc, 0, R.Next(5), R.Next(4) == 0);
        TRVNoteData& text = note->Document();
        text.AddItemR({}, std::make_unique<TRVNoteReferenceItemInfo>(&text, R.Next(d.Style.TextStyles().Count())));
        text.AddNL(Text(10), R.Next(d.Style.TextStyles().Count()), -1);
        if (R.Next(2) == 0) text.AddNL(Text(10), 0, 0);
        return Label(d, std::move(note));
    }
    void AddInline(RVFDoc& d, std::unique_ptr<TCustomRVItemInfo> item) {
        // The first item must start a paragraph, since -1 means continuing the line of the item
        // before.
        item->ParaNo = d.Doc.ItemCount() > 0 && R.Next(2) == 0 ? -1 : R.Next(d.Style.ParaStyles().Count());
        item->Tag = Tag();
        if (R.Next(6) == 0) item->SetHint(Text(4));
        d.Doc.AddItemR({}, std::move(item));
        // Runs after the insertion because it takes the item's index. It is called for whatever
        // kind was added, not only for sequences.
        d.Doc.AddSeqInList(d.Doc.ItemCount() - 1);
    }
    // Unlike the inline items, a break always starts a paragraph, so it never gets -1.
    void AddBreak(RVFDoc& d) {
        auto br = std::make_unique<TRVBreakItemInfo>(&d.Doc, static_cast<uint8_t>(1 + R.Next(4)),
                                                     static_cast<TRVBreakStyle>(R.Next(5)),
                                                     R.Next(2) ? clNone : TColor(R.Next(0x1000000)));
        br->ParaNo = R.Next(d.Style.ParaStyles().Count());
        d.Doc.AddItemR({}, std::move(br));
    }
    // The marker opens the paragraph and the text follows it on the same line through -1. With no
    // list style there is no list number to draw, so plain text is added instead.
    void AddMarkerParagraph(RVFDoc& d) {
        const int lists = d.Style.ListStyles().Count();
        if (lists == 0) return AddText(d);
        auto marker = std::make_unique<TRVMarkerItemInfo>(&d.Doc, R.Next(lists), R.Next(3), R.Next(9), R.Next(4) == 0);
        marker->ParaNo = R.Next(d.Style.ParaStyles().Count());
        d.Doc.AddItemR({}, std::move(marker));
        d.Doc.AddNL(Text(8), R.Next(d.Style.TextStyles().Count()), -1);
    }
    void AddText(RVFDoc& d) {
        const int styles = d.Style.TextStyles().Count(), paras = d.Style.ParaStyles().Count();
        const int styleNo = R.Next(styles);
        const int paraNo = d.Doc.ItemCount() > 0 && R.Next(3) == 0 ? -1 : R.Next(paras);
        const TFontInfo& font = d.Style.TextStyles()[styleNo];
        // The 8-bit branch converts before adding, so a character that code page 1251 lacks, such
        // as U+00E9, is already replaced when the first save runs and cannot cause a difference
        // between saves.
        if (font.Unicode()) {
            d.Doc.AddNLTag(Text(12), styleNo, paraNo, Tag());
        } else {
            // 8-bit text of characters the code page has (NUL comes back as "?", by design).
            d.Doc.AddNLRTag(UnicodeToAnsiText(1251, StringToRawUnicode(Text(12))), styleNo, paraNo, Tag());
        }
        TCustomRVItemInfo* item = d.Doc.GetItem(d.Doc.ItemCount() - 1);
        if (R.Next(5) == 0) item->SetHint(Text(6));
        // A line break inside a paragraph needs an item before it, an item that itself starts a
        // line, and a predecessor that does not take the full width.
        if (d.Doc.ItemCount() > 1 && !item->SameAsPrev() && R.Next(4) == 0 &&
            !d.Doc.GetItem(d.Doc.ItemCount() - 2)->GetBoolValue(TRVItemBoolProperty::rvbpFullWidth)) {
            // a new line in the same paragraph
            item->SetBR(true);
            // The new line stays in its predecessor's paragraph, so the paragraph drawn above is
            // given up for that one.
            item->ParaNo = d.Doc.GetItem(d.Doc.ItemCount() - 2)->ParaNo;
        }
        // A checkpoint splits a run of text paragraphs into separate records, so this also varies
        // how the records are grouped.
        if (R.Next(6) == 0) d.Doc.SetCheckpointInfo(d.Doc.ItemCount() - 1, Tag(), Text(5), R.Next(2) == 1);
    }

    RandomSource R;
    // Gets the seed rather than R, so the draws made for a table do not shift those of the items
    // after it.
    testing::TTableFixtureGenerator Tables;
};

// Replaces the document's RVF options on each call, so the form of an earlier save leaves no
// trace. The layout is the same each time, which keeps the results of different calls comparable.
std::string Saved(RVFDoc& d, bool binary) {
    TRVFOptions options = kStoreAll;
    if (binary) options.Include(TRVFOption::rvfoSaveBinary);
    d.Doc.SetRVFOptions(options);
    TRVLayoutInfo layout;
    layout.LeftMargin = 7;
    layout.BiDiMode = TRVBiDiMode::rvbdLeftToRight;
    TMemoryStream s;
    EXPECT_TRUE(d.Doc.SaveRVFToStream(s, false, clNone, nullptr, &layout));
    return std::string(s.View());
}

TEST(RVFRoundTrip, GeneratedDocumentsAreStableInBothForms) {
    // A named object, so that it lives until the test ends and covers all the reads below.
    const TTestControlRegistration controls;
    RegisterRVItemTypes();
    std::set<int> kinds; // the item kinds the documents held
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RVFDoc original;
        AnswerTestImageList(original.Doc);
        Generator(seed).Fill(original);
        // Text items carry their style index, 0 or more, and the other kinds a negative number.
        // The minimum folds text into 0: style 3 counts as 0, while rvsnTab stays itself. Items
        // inside cells and notes are not counted.
        for (int i = 0; i < original.Doc.ItemCount(); ++i) kinds.insert(std::min(original.Doc.GetItem(i)->StyleNo, 0));
        std::string binaryRead;
        // The text form has to come first: its pass fills binaryRead, and the binary pass compares
        // with it.
        for (bool binary : {false, true}) {
            const std::string first = Saved(original, binary);
            RVFDoc read(kStoreAll);
            AnswerTestImageList(read.Doc);
            // The reader needs the same options as the original, above all string tags, or it
            // would take the tag fields for integers.
            read.Doc.SetOptions(original.Doc.GetOptions());
            ASSERT_TRUE(read.Load(first)) << "seed " << seed << (binary ? " binary" : " text");
            EXPECT_EQ(Saved(read, binary), first) << "seed " << seed << (binary ? " binary" : " text");
            // The same document whichever form it was read from.
            const std::string asBinary = Saved(read, true);
            if (binary) EXPECT_EQ(asBinary, binaryRead) << "seed " << seed;
            else binaryRead = asBinary;
        }
    }
    // Guards the generator itself: if a changed draw or fewer seeds left out a kind, the
    // comparisons above would still pass without testing it. A new kind in Fill has to be added
    // here as well.
    EXPECT_EQ(kinds, (std::set<int>{rvsnTable, rvsnTab, rvsnListMarker, rvsnHotPicture, rvsnPicture, rvsnBreak,
                                    rvsnHotspot, rvsnControl, rvsnBullet, rvsnLabel, rvsnSequence, rvsnFootnote,
                                    rvsnEndnote, 0}));
}

} // namespace rvf_round_trip_test
} // namespace brimlow::test

// Fuzz target: the first byte chooses the reader's options and modes, the rest is the input.
//   - the RVF reader loads (and inserts) the input into a document with a style sheet; when the load
//     succeeds, the document must save in both forms, each saved form must load again and save to the
//     same bytes (anything else aborts: a finding);
//   - the component stream reader reads the input as a text style and a paragraph style collection;
//   - the layout block reader reads it as a layout block;
//   - a document that loads is written as RTF;
//   - a table reads it as its component stream, into a new grid and into existing rows.
// Every table read, whether the read succeeded or not, must keep its grid sound (anything else aborts).
// Exceptions are the readers' normal way to refuse input; crashes, sanitizer reports, hangs and huge
// allocations are findings.
#include "FuzzExport.h"
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/formats/RVBackground.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVBulletItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVTabItem.h"
#include "richtext/model/RVTable.h"
#include "testing/FakeControlAndImageList.h"
#include "testing/TableFixtures.h"
#include "testing/TableGrid.h"

using namespace brimlow;

namespace {

// Control items of the test control class read with their control; bullets find the test image list.
const brimlow::testing::TTestControlRegistration kControls;

struct Doc {
    TRVStyle Style;
    TRVRootData Data{&Style};
    explicit Doc(uint8_t mode) {
        brimlow::testing::AnswerTestImageList(Data);
        TRVFOptions options{TRVFOption::rvfoLoadDocProperties, TRVFOption::rvfoLoadLayout, TRVFOption::rvfoLoadBack,
                            TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                            TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles,
                            TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoSaveLayout, TRVFOption::rvfoSaveBack};
        if (mode & 1) options.Include(TRVFOption::rvfoConvUnknownStylesToZero);
        if (mode & 2) options.Include(TRVFOption::rvfoIgnoreUnknownPicFmt);
        if (mode & 4) options.Include(TRVFOption::rvfoIgnoreUnknownCtrls).Include(TRVFOption::rvfoIgnoreUnknownCtrlProperties);
        if (mode & 64) options.Include(TRVFOption::rvfoConvLargeImageIdxToZero);
        Data.SetRVFOptions(options);
        if (mode & 8) Data.SetOptions(Data.GetOptions() | TRVOption::rvoTagsArePChars);
        if (mode & 16) Data.SetRVFParaStylesReadMode(TRVFReaderStyleMode::rvf_sInsertMap);
        if (mode & 32) Data.SetRVFTextStylesReadMode(TRVFReaderStyleMode::rvf_sIgnore);
    }
    std::string Save(bool binary) {
        TRVFOptions options = Data.GetRVFOptions();
        if (binary) options.Include(TRVFOption::rvfoSaveBinary);
        else options.Exclude(TRVFOption::rvfoSaveBinary);
        Data.SetRVFOptions(options);
        TMemoryStream s;
        if (!Data.SaveRVFToStream(s, false, Color, &Background, &Layout)) Finding("a loaded document does not save");
        return std::string(s.View());
    }
    bool Load(std::string_view bytes) {
        TReadOnlyMemoryStream s(bytes);
        return Data.LoadRVFFromStream(s, Color, &Background, &Layout);
    }
    TColor Color = clNone;
    TRVBackground Background;
    TRVLayoutInfo Layout;
    [[noreturn]] static void Finding(const char* what) {
        std::fprintf(stderr, "finding: %s\n", what);
        std::abort();
    }
};

// Every table of the document tree keeps its grid invariants.
void CheckTables(TCustomRVData& data) {
    data.EnumItems([](TCustomRVData& d, int itemNo, bool&) {
        if (auto* table = dynamic_cast<TRVTableItemInfo*>(d.GetItem(itemNo)))
            if (const std::string broken = testing::CheckTableGrid(*table); !broken.empty()) {
                std::fprintf(stderr, "%s\n", broken.c_str());
                Doc::Finding("a table read breaks its grid");
            }
    });
}

void CheckResaves(Doc& loaded, uint8_t mode) {
    for (bool binary : {false, true}) {
        const std::string first = loaded.Save(binary);
        Doc again(mode);
        if (!again.Load(first)) {
            if (const char* prefix = std::getenv("RVF_FUZZ_DUMP")) std::ofstream(std::string(prefix) + ".first", std::ios::binary) << first;
            Doc::Finding("a saved document does not load");
        }
        const std::string second = again.Save(binary);
        if (second != first) {
            // RVF_FUZZ_DUMP=prefix keeps both saves for a look.
            if (const char* prefix = std::getenv("RVF_FUZZ_DUMP")) {
                std::ofstream(std::string(prefix) + ".first", std::ios::binary) << first;
                std::ofstream(std::string(prefix) + ".second", std::ios::binary) << second;
            }
            Doc::Finding("saving a loaded document again changes its bytes");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    static const bool registered = (RegisterRVItemTypes(), true);
    (void)registered;

    Doc d(mode);
    const bool loaded = d.Load(input);
    CheckTables(d.Data);
    if (loaded) {
        CheckResaves(d, mode);
        // Every document that loads can be written as RTF and HTML.
        fuzz::ExportAll(d.Data, mode);
    }
    // Inserting into existing content maps styles instead of replacing them.
    Doc e(mode);
    e.Data.AddNL(u"x", 0, 0);
    e.Data.AddNL(u"y", 1, 1);
    TReadOnlyMemoryStream s(input);
    TColor color = clNone;
    e.Data.InsertRVFFromStream(s, 1, color, nullptr, nullptr, false);
    CheckTables(e.Data);

    for (int startRow : {0, 1}) {
        auto table = std::make_unique<TRVTableItemInfo>(3, 2, &e.Data);
        TRVTableItemInfo& t = *table;
        e.Data.AddItemR({}, std::move(table));
        try {
            TReadOnlyMemoryStream ts(input);
            t.LoadFromStreamEx(ts, startRow);
        } catch (const Exception&) {
        }
        CheckTables(e.Data);
    }

    try {
        TFontInfos fonts(&d.Style);
        TRVReader r(input);
        r.OnError = [](TRVReader&, const String&, bool& handled) { handled = true; };
        r.ReadCollection(fonts);
    } catch (const Exception&) {
    }
    try {
        TParaInfos paras(&d.Style);
        TRVReader r(input);
        r.ReadCollection(paras);
    } catch (const Exception&) {
    }
    try {
        TRVLayoutInfo block;
        block.LoadBinary(input);
    } catch (const Exception&) {
    }
    return 0;
}

namespace brimlow::fuzz {

namespace {

// A bullet, a hotspot, a control, a label, two sequence fields, a footnote whose text holds a note
// reference and a footnote of its own, and an endnote.
void AddInlineKinds(TRVRootData& doc) {
    TCustomImageList* list = &brimlow::testing::TestImageList();
    doc.AddItemR({}, std::make_unique<TRVBulletItemInfo>(&doc, 1, list, TRVVAlign::rvvaBaseline));
    auto hot = std::make_unique<TRVHotspotItemInfo>(&doc, 0, 2, list, TRVVAlign::rvvaMiddle);
    hot->ParaNo = -1;
    hot->Alt = u"alt";
    doc.AddItemR({}, std::move(hot));
    auto control = std::make_unique<brimlow::testing::TTestControl>();
    control->Width = 60;
    control->Height = 20;
    control->Caption = u"Кнопка";
    auto controlItem = std::make_unique<TRVControlItemInfo>(&doc, std::move(control), TRVVAlign::rvvaBaseline);
    controlItem->ParaNo = -1;
    doc.AddItemR("ctl", std::move(controlItem));
    auto label = std::make_unique<TRVLabelItemInfo>(&doc, 1, u"метка\r\n");
    label->SetMinWidth(40);
    label->SetAlignment(TAlignment::taCenter);
    label->RemoveInternalLeading = true;
    label->ParaNo = -1;
    doc.AddItem(u"", std::move(label));
    for (bool reset : {false, true}) {
        auto seq = std::make_unique<TRVSeqItemInfo>(&doc, u"Рис", TRVSeqType::rvseqUpperRoman, 0, 4, reset);
        seq->FormatString = u"(%s)";
        seq->ParaNo = -1;
        doc.AddItem(u"", std::move(seq));
    }
    auto foot = std::make_unique<TRVFootnoteItemInfo>(&doc, 0, 0, false);
    TRVNoteData& text = foot->Document();
    text.AddItemR({}, std::make_unique<TRVNoteReferenceItemInfo>(&text, 0));
    text.AddNL(u" note", 0, -1);
    text.AddItem(u"", std::make_unique<TRVFootnoteItemInfo>(&text, 0, 0, false));
    foot->ParaNo = -1;
    doc.AddItem(u"", std::move(foot));
    auto end = std::make_unique<TRVEndnoteItemInfo>(&doc, 1, 3, true);
    end->Document().AddNL(u"end", 0, 0);
    end->ParaNo = -1;
    doc.AddItem(u"", std::move(end));
}

} // namespace

std::vector<std::string> SeedInputs() {
    std::vector<std::string> seeds;
    for (bool binary : {false, true}) {
        Doc d(8);
        d.Style.TextStyles()[1].SetUnicode(false);
        d.Style.ParaStyles()[1].Tabs().Add().SetPosition(40);
        TRVListLevel& level = d.Style.ListStyles().Add().Levels().Add();
        level.SetListType(TRVListType::rvlstDecimal);
        level.SetFormatString(u"%0:s.");
        d.Data.GetDocParameters(true)->Title = u"Щи";
        d.Layout.LeftMargin = 3;
        d.Background.Style = TBackgroundStyle::bsCentered;
        d.Background.Bitmap.Assign(*TBitmap::FromPixels(2, 1, [](int32_t x, int32_t) { return TColor(x * 255); }));
        d.Data.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Data, 0, 0, 1, false));
        d.Data.AddNLTag(u"Соль, перец", 0, 0, TRVTag::FromString(u"link"));
        d.Data.AddNLR("8-bit\r\ntext", 1, -1);
        d.Data.AddNL(u"x\u2029y", 2, 1);
        d.Data.GetItem(2)->SetHint(u"hint \"q\"");
        d.Data.SetCheckpointInfo(1, TRVTag(), u"cp", true);
        d.Data.AddItemR({}, std::make_unique<TRVBreakItemInfo>(&d.Data, 2, TRVBreakStyle::rvbsDashed, clRed));
        auto tab = std::make_unique<TRVTabItemInfo>(&d.Data);
        tab->StyleNo = rvsnTab;
        d.Data.AddItemR({}, std::move(tab));
        auto pic = std::make_unique<TRVGraphicItemInfo>(
            &d.Data, TBitmap::FromPixels(3, 2, [](int32_t x, int32_t y) { return TColor(x * 80 + y); }),
            TRVVAlign::rvvaMiddle);
        pic->ParaNo = -1;
        pic->SetExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, 12);
        d.Data.AddItemR({}, std::move(pic));
        AddInlineKinds(d.Data);
        d.Data.AddNL(u"", 0, 0);
        d.Data.AddNamedCheckpointExTag(u"end", false, TRVTag());
        d.Data.GetDocProperties()->push_back(u"Author=Ада");
        seeds.push_back(std::string(1, '\x08') + d.Save(binary));
    }
    // Tables: merged cells, nested tables, backgrounds and properties away from their defaults; a table
    // nested 40 deep; a table's own stream.
    static const bool registered = (RegisterRVItemTypes(), true);
    (void)registered;
    for (uint32_t seed = 1; seed <= 4; ++seed)
        for (bool binary : {false, true}) {
            Doc d(0);
            testing::TTableFixtureGenerator g(seed);
            g.PropertyChance = 2;
            d.Data.AddNL(u"before", 0, 0);
            g.Add(d.Data);
            g.Add(d.Data);
            seeds.push_back(std::string(1, '\x00') + d.Save(binary));
        }
    // A printed page's save: a list paragraph cut at the page's top (the layout block's paragraph part
    // and the markers before the page) and a table's rows.
    for (bool binary : {false, true}) {
        Doc d(0);
        d.Style.ListStyles().Add().Levels().Add();
        for (const char16_t* text : {u"first item", u"second item"}) {
            d.Data.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&d.Data, 0, 0, 1, false));
            d.Data.AddMarkerInList(d.Data.ItemCount() - 1);
            d.Data.AddNL(text, 0, -1);
        }
        testing::TTableFixtureGenerator g(5);
        g.Add(d.Data);
        d.Data.OnGetPageRange = [](TRVSaveRange& r) {
            r.StartItemNo = 3;
            r.StartOffs = 4;
            r.EndItemNo = 4;
            r.EndOffs = 1;
        };
        TRVFOptions options = d.Data.GetRVFOptions();
        if (binary) options.Include(TRVFOption::rvfoSaveBinary);
        d.Data.SetRVFOptions(options);
        TMemoryStream s;
        TRVLayoutInfo layout;
        if (!d.Data.SaveRVFToStreamEx(s, TRVFSaveScope::rvfss_Page, clNone, nullptr, &layout)) d.Finding("a page does not save");
        seeds.push_back(std::string(1, '\x00') + std::string(s.View()));
    }
    {
        Doc d(0);
        testing::AddNestedTables(d.Data, 40);
        seeds.push_back(std::string(1, '\x00') + d.Save(true));
    }
    {
        Doc d(0);
        testing::TTableFixtureGenerator g(9);
        std::unique_ptr<TRVTableItemInfo> t = g.Make(d.Data);
        TMemoryStream s;
        t->SaveToStream(s);
        seeds.push_back(std::string(1, '\x00') + std::string(s.View()));
    }
    return seeds;
}

} // namespace brimlow::fuzz

// The editor core without Qt: style conversion, pictures, links, lists, protection, search, typing and the
// switch of 8-bit text to Unicode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyleTemplate.h"
#include "richtext/model/RVTable.h"
#include "testing/NoteFixture.h"
#include "testing/NumberedLists.h"

namespace brimlow {
namespace editor_test {

using testing::BmpBytes;
using testing::TEditFixture;

const std::string kRvfHeader = "-8 1 3 1\r\n";

// The application's style conversion: codes 6 (size 12 here), 9 (make link), 10 (remove link); others
// unchanged. The changed copy is found in the sheet or added.
void ApplicationConversion(TRVStyle& sheet, int styleNo, int userData, int& newStyleNo) {
    TFontInfo copy;
    copy.Assign(sheet.TextStyles().Items(styleNo));
    switch (userData) {
    case 6: copy.SetSize(12); break;
    case 9:
        copy.SetStyle(copy.Style() | TFontStyle::fsUnderline);
        copy.SetColor(0xFF0000);
        copy.SetJump(true);
        copy.SetJumpCursor(sheet.JumpCursor());
        break;
    case 10:
        copy.SetStyle(copy.Style() - TFontStyle::fsUnderline);
        copy.SetJump(false);
        break;
    default: break;
    }
    newStyleNo = sheet.TextStyles().FindSuchStyle(styleNo, copy, RVAllFontInfoProperties);
    if (newStyleNo < 0) {
        TFontInfo& added = sheet.TextStyles().Add();
        added.Assign(copy);
        added.SetStandard(false);
        newStyleNo = sheet.TextStyles().Count() - 1;
    }
}

struct TConversion {
    int StyleNo, UserData;
    bool AppliedToText;
};

TEST(EditorStyles, StyleConversionOncePerStyleOrForTheTypingStyle) {
    TEditFixture f;
    std::vector<TConversion> calls;
    f.Ed->OnStyleConversion = [&](int styleNo, int userData, bool applied, int& newStyleNo) {
        calls.push_back({styleNo, userData, applied});
        ApplicationConversion(f.Style, styleNo, userData, newStyleNo);
    };
    f.Ed->InsertText(u"соль перец");
    f.Ed->SetSelectionBounds(0, 6, 0, 11);
    f.Bold(); // "перец" in style 1; the actions' path raises no conversion
    ASSERT_TRUE(calls.empty());
    ASSERT_EQ(f.Doc.ItemCount(), 2);
    // A selection over both styles: one call per style.
    f.Ed->SetSelectionBounds(0, 3, 1, 3);
    f.Ed->ApplyStyleConversion(6);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].StyleNo, 0);
    EXPECT_EQ(calls[1].StyleNo, 1);
    EXPECT_TRUE(calls[0].AppliedToText && calls[1].AppliedToText);
    // "со" | "ль " 12 pt | "пе" 12 pt bold | "рец" bold.
    ASSERT_EQ(f.Doc.ItemCount(), 4);
    EXPECT_EQ(f.Ed->GetSelText(), u"ль пе");
    EXPECT_EQ(f.Style.TextStyles().Items(f.Doc.GetItemStyle(1)).Size(), 12);
    EXPECT_EQ(f.Style.TextStyles().Items(f.Doc.GetItemStyle(2)).Size(), 12);
    EXPECT_TRUE(f.Style.TextStyles().Items(f.Doc.GetItemStyle(2)).Style().Contains(TFontStyle::fsBold));
    EXPECT_EQ(f.Style.TextStyles().Items(f.Doc.GetItemStyle(3)).Size(), 10);

    // Without a selection: one call for the typing style, whose result the next character takes.
    calls.clear();
    f.Ed->SetSelectionBounds(0, 3, 0, 3);
    const int changes = f.Changes;
    f.Ed->ApplyStyleConversion(6);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].StyleNo, 0);
    EXPECT_FALSE(calls[0].AppliedToText);
    EXPECT_EQ(f.Changes, changes) << "the document did not change";
    EXPECT_EQ(f.Style.TextStyles().Items(f.Ed->CurTextStyleNo()).Size(), 12);
    f.Ed->KeyPressText(u"х");
    const TCustomRVItemInfo* typed = f.Ed->GetCurrentItem();
    ASSERT_NE(typed, nullptr);
    // "х" joins "ль " (the same 12 pt style) at its start.
    EXPECT_EQ(f.Doc.GetItemTextW(f.Ed->CurItemNo()), u"хль ");
    EXPECT_EQ(f.Ed->OffsetInCurItem(), 2);
    EXPECT_EQ(f.Style.TextStyles().Items(f.Doc.GetActualStyle(*typed)).Size(), 12);
}

TEST(EditorStyles, UnknownCodesLeaveTheTextAlone) {
    TEditFixture f;
    f.Ed->OnStyleConversion = [&](int styleNo, int userData, bool, int& newStyleNo) {
        ApplicationConversion(f.Style, styleNo, userData, newStyleNo);
    };
    f.Ed->InsertText(u"соль");
    const std::string before = f.RVF();
    f.Ed->SelectAll();
    f.Ed->ApplyStyleConversion(77);
    EXPECT_EQ(f.RVF(), before);
    EXPECT_FALSE(f.Ed->CanUndo() && f.Ed->UndoKind() == TRVUndoType::rvutStyleNo) << "nothing to undo";
}

TEST(EditorStyles, ParagraphStylesOfTheSelectedParagraphs) {
    TEditFixture f;
    f.Ed->InsertText(u"а\r\nб\r\nв");
    f.Ed->SetSelectionBounds(0, 1, 1, 2);
    f.Ed->ApplyParaStyle(1);
    EXPECT_EQ(f.Doc.GetItemPara(0), 1);
    EXPECT_EQ(f.Doc.GetItemPara(1), 1);
    EXPECT_EQ(f.Doc.GetItemPara(2), 0);
    // Alignment through the actions' path: centred found as style 1 again, right aligned added.
    f.Ed->SetSelectionBounds(2, 1, 2, 1);
    f.Ed->ApplyParaStyleChange([](TParaInfo& p) { p.SetAlignment(TRVAlignment::rvaCenter); });
    EXPECT_EQ(f.Doc.GetItemPara(2), 1);
    f.Ed->ApplyParaStyleChange([](TParaInfo& p) { p.SetAlignment(TRVAlignment::rvaRight); });
    EXPECT_EQ(f.Style.ParaStyles().Count(), 3);
    EXPECT_EQ(f.Style.ParaStyles().Items(f.Doc.GetItemPara(2)).Alignment(), TRVAlignment::rvaRight);
}

// A text template applied over two paragraphs whose styles come from different paragraph templates: what
// the text template leaves open comes from each paragraph's template, the rest from text style 0.
TEST(EditorStyles, TextTemplateTakesWhatItLeavesOpenFromTheParagraphTemplate) {
    TEditFixture f;
    TRVStyleTemplate& bold = f.Style.StyleTemplates().Add();
    bold.TextStyle().SetStyle({TFontStyle::fsBold});
    bold.SetValidTextProperties({TRVFontInfoProperty::rvfiBold});
    TRVStyleTemplate& heading = f.Style.StyleTemplates().Add();
    heading.TextStyle().SetSize(18);
    heading.TextStyle().SetColor(clBlue);
    heading.TextStyle().SetStyle({TFontStyle::fsItalic});
    heading.SetValidTextProperties({TRVFontInfoProperty::rvfiSize, TRVFontInfoProperty::rvfiColor,
                                    TRVFontInfoProperty::rvfiBold});
    TRVStyleTemplate& note = f.Style.StyleTemplates().Add();
    note.TextStyle().SetSize(8);
    note.SetValidTextProperties({TRVFontInfoProperty::rvfiSize});
    f.Style.ParaStyles().Items(0).SetStyleTemplateId(heading.Id());
    f.Style.ParaStyles().Items(1).SetStyleTemplateId(note.Id());
    f.Ed->InsertText(u"заголовок\r\nпримечание");
    f.Ed->SetSelectionBounds(1, 0, 1, 10);
    f.Ed->ApplyParaStyle(1);
    f.Ed->SelectAll();
    ASSERT_TRUE(f.Ed->ApplyTextStyleTemplate(0));
    const TFontInfo& first = f.Style.TextStyles()[f.Doc.GetItem(0)->StyleNo];
    const TFontInfo& second = f.Style.TextStyles()[f.Doc.GetItem(1)->StyleNo];
    // Bold is the text template's even where the paragraph template says otherwise; size and colour are
    // the heading's (italic is not a property the heading template defines).
    EXPECT_TRUE(first.Style().Contains(TFontStyle::fsBold));
    EXPECT_FALSE(first.Style().Contains(TFontStyle::fsItalic));
    EXPECT_EQ(first.Size(), 18);
    EXPECT_EQ(first.Color(), clBlue);
    EXPECT_TRUE(second.Style().Contains(TFontStyle::fsBold));
    EXPECT_EQ(second.Size(), 8);
    EXPECT_EQ(second.Color(), f.Style.TextStyles()[0].Color());
    EXPECT_EQ(first.StyleTemplateId(), bold.Id());
    EXPECT_EQ(second.StyleTemplateId(), bold.Id());
    // Typing after the caret in the note paragraph takes the template the same way.
    f.Ed->SetSelectionBounds(1, 10, 1, 10);
    ASSERT_TRUE(f.Ed->ApplyTextStyleTemplate(0));
    EXPECT_EQ(f.Style.TextStyles()[f.Ed->CurTextStyleNo()].Size(), 8);
}

TEST(EditorPictures, InsertResizeRestoreUndoRedoKeepTheGraphic) {
    TEditFixture f;
    f.Format();
    f.Ed->InsertText(u"ab");
    f.Ed->SetSelectionBounds(0, 2, 0, 2);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(BmpBytes(200, 100));
    std::unique_ptr<TGraphic> graphic = std::move(bitmap);
    const TGraphic* object = graphic.get();
    ASSERT_TRUE(f.Ed->InsertPicture("", graphic, TRVVAlign::rvvaBaseline));
    EXPECT_EQ(graphic, nullptr) << "taken on success";
    ASSERT_EQ(f.Doc.ItemCount(), 3);
    const auto* pic = dynamic_cast<const TRVGraphicItemInfo*>(f.Doc.GetItem(1));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->StyleNo, rvsnPicture);
    EXPECT_EQ(pic->VAlign, TRVVAlign::rvvaBaseline);
    EXPECT_TRUE(pic->SameAsPrev());
    EXPECT_EQ(pic->GetImageWidth(&f.Style), 200);
    EXPECT_EQ(f.Ed->CurItemNo(), 1);

    ASSERT_TRUE(f.Ed->SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, 100, true));
    EXPECT_EQ(pic->GetImageWidth(&f.Style), 100);
    EXPECT_EQ(f.Doc.Paragraphs[0].DrawItems[1].Width, 100 + 2 * pic->Spacing) << "laid out again";
    // Restoring the size: the width without a new layout, then the height with one.
    ASSERT_TRUE(f.Ed->SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageWidth, object->Width(), false));
    ASSERT_TRUE(f.Ed->SetCurrentItemExtraIntProperty(TRVExtraItemProperty::rvepImageHeight, object->Height(), true));
    EXPECT_EQ(pic->GetImageWidth(&f.Style), 200);
    EXPECT_EQ(f.Doc.Paragraphs[0].DrawItems[1].Width, 200 + 2 * pic->Spacing);
    f.Ed->Undo();
    f.Ed->Undo();
    EXPECT_EQ(pic->GetImageWidth(&f.Style), 100);

    // Undo of the insertion takes the picture out; redo brings back the same picture object.
    f.Ed->Undo();
    f.Ed->Undo();
    ASSERT_EQ(f.Doc.ItemCount(), 1);
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"ab");
    f.Ed->Redo();
    ASSERT_EQ(f.Doc.ItemCount(), 3);
    pic = dynamic_cast<const TRVGraphicItemInfo*>(f.Doc.GetItem(1));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->Image.get(), object);

    // A picture replaced by another object: undo gives the first object back, redo the second.
    auto other = std::make_unique<TBitmap>();
    other->LoadFromBytes(BmpBytes(10, 10));
    const TGraphic* second = other.get();
    f.Ed->SetSelectionBounds(1, 1, 1, 1);
    ASSERT_TRUE(f.Ed->SetCurrentPictureInfo("x.bmp", std::move(other), TRVVAlign::rvvaMiddle, TRVTag()));
    EXPECT_EQ(pic->Image.get(), second);
    EXPECT_EQ(pic->ItemText, "x.bmp");
    f.Ed->Undo();
    EXPECT_EQ(pic->Image.get(), object);
    EXPECT_EQ(pic->VAlign, TRVVAlign::rvvaBaseline);
    f.Ed->Redo();
    EXPECT_EQ(pic->Image.get(), second);

    // The item's own picture object handed back (a new alignment only): the item keeps it as its only
    // owner, through undo and redo.
    ASSERT_TRUE(f.Ed->SetCurrentPictureInfo("x.bmp", std::unique_ptr<TGraphic>(pic->Image.get()), TRVVAlign::rvvaAbsBottom,
                                            TRVTag()));
    EXPECT_EQ(pic->Image.get(), second);
    EXPECT_EQ(pic->VAlign, TRVVAlign::rvvaAbsBottom);
    f.Ed->Undo();
    EXPECT_EQ(pic->Image.get(), second);
    EXPECT_EQ(pic->VAlign, TRVVAlign::rvvaMiddle);
    f.Ed->Redo();
    EXPECT_EQ(pic->Image.get(), second);
    EXPECT_EQ(pic->VAlign, TRVVAlign::rvvaAbsBottom);
}

// A pasted document's table brings the notes and list markers of its cells, nested ones too: they join
// the editor's numbering in document order and the note texts hang below the editor's document once the
// pasted document is gone; undo takes them out of the numbering again and redo brings them back.
TEST(EditorInsertDocument, NotesOfThePastedTablesCellsJoinTheDocument) {
    TEditFixture f;
    f.Doc.AddNL(u"x", 0, 0);
    testing::AddNote(f.Doc, u"before");
    f.Loaded();
    f.Format();
    f.Ed->SetSelectionBounds(1, 1, 1, 1);
    {
        TRVRootData part(&f.Style);
        part.SetOptions(f.Doc.GetOptions());
        part.AddNL(u"A", 0, 0);
        testing::AddNote(part, u"a");
        auto table = std::make_unique<TRVTableItemInfo>(1, 2, &part);
        TRVTableItemInfo& t = *table;
        part.AddItemR({}, std::move(table));
        t.GetCells(0, 0)->Clear();
        testing::AddNote(*t.GetCells(0, 0), u"cell");
        auto nested = std::make_unique<TRVTableItemInfo>(1, 1, t.GetCells(0, 1));
        TRVTableItemInfo& n = *nested;
        t.GetCells(0, 1)->Clear();
        t.GetCells(0, 1)->AddItemR({}, std::move(nested));
        n.GetCells(0, 0)->Clear();
        testing::AddNote(*n.GetCells(0, 0), u"nested");
        // A list item in the nested cell.
        f.Style.ListStyles().Add().Levels().Add();
        testing::AddListItem(*n.GetCells(0, 0), u"item");
        part.AddNL(u"B", 0, 0);
        testing::AddNote(part, u"b");
        ASSERT_TRUE(f.Ed->InsertDocument(part));
    }
    const std::vector<String> all{u"before 1", u"a 2", u"cell 3", u"nested 4", u"item #1", u"b 5"};
    EXPECT_EQ(testing::Numbering(f.Doc), all);
    EXPECT_FALSE(f.RVF().empty()) << "the notes' texts are written";
    f.Ed->Undo();
    EXPECT_EQ(testing::Numbering(f.Doc), std::vector<String>{u"before 1"});
    f.Ed->Redo();
    EXPECT_EQ(testing::Numbering(f.Doc), all);
}

TEST(EditorPictures, ARefusedPictureStaysWithTheCaller) {
    TEditFixture f;
    f.Ed->InsertText(u"ab");
    f.Ed->ReadOnly = true;
    std::unique_ptr<TGraphic> graphic = std::make_unique<TBitmap>();
    graphic->LoadFromBytes(BmpBytes(2, 2));
    EXPECT_FALSE(f.Ed->InsertPicture("", graphic, TRVVAlign::rvvaBaseline));
    EXPECT_NE(graphic, nullptr);
}

TEST(EditorLinks, TheRoadOfInsertingAndRemovingALink) {
    TEditFixture f;
    f.Ed->OnStyleConversion = [&](int styleNo, int userData, bool, int& newStyleNo) {
        ApplicationConversion(f.Style, styleNo, userData, newStyleNo);
    };
    f.Ed->InsertText(u"Варите борщ");
    f.Ed->SetSelectionBounds(0, 8, 0, 12);
    // The road: tag of the current item; link text from the selection; conversion 9; the text with the
    // target as tag; the old style of typing again; no selection.
    EXPECT_TRUE(f.Ed->GetCurrentTag().IsZero());
    ASSERT_EQ(f.Ed->GetSelText(), u"борщ");
    const String linkText = f.Ed->GetSelText();
    const int old = f.Ed->CurTextStyleNo();
    f.Ed->ApplyStyleConversion(9);
    f.Ed->InsertStringTag(linkText, TRVTag::FromString(u"recipe:12"));
    f.Ed->SetCurTextStyleNo(old);
    f.Ed->Deselect();
    // One jump item owning the tag ("Варите ": В 0412 а 0430 р 0440 и 0438 т 0442 е 0435; б 0431 о 043E
    // р 0440 щ 0449).
    ASSERT_EQ(f.Doc.ItemCount(), 2);
    EXPECT_TRUE(f.Style.TextStyles().Items(f.Doc.GetItemStyle(1)).Jump());
    EXPECT_EQ(f.Doc.GetItemTag(1).AsString(), u"recipe:12");
    EXPECT_EQ(f.RVF(), kRvfHeader + "0 1 0 8 3 0\r\n1204300440043804420435042000\r\n"
                                  "1 1 -1 9 3 \"recipe:12\"\r\n31043E0440044904\r\n");
    // Typing goes on in the old style, in an item of its own.
    f.Ed->KeyPressText(u"!");
    ASSERT_EQ(f.Doc.ItemCount(), 3);
    EXPECT_EQ(f.Doc.GetItemStyle(2), old);
    EXPECT_TRUE(f.Doc.GetItemTag(2).IsZero());

    // Saved and loaded again, the tag is there.
    const std::string saved = f.RVF();
    TEditFixture g;
    g.Style.TextStyles().Assign(f.Style.TextStyles());
    TReadOnlyMemoryStream in(saved);
    TColor color = clNone;
    ASSERT_TRUE(g.Doc.LoadRVFFromStream(in, color, nullptr, nullptr));
    g.Loaded();
    EXPECT_EQ(g.Doc.GetItemTag(1).AsString(), u"recipe:12");

    // Removing it: the whole item selected, conversion 10, the tag cleared, no selection.
    f.Ed->SetSelectionBounds(1, 3, 1, 3);
    ASSERT_TRUE(f.Style.TextStyles().Items(f.Ed->CurTextStyleNo()).Jump());
    f.Ed->SetSelectionBounds(1, 1, 1, f.Doc.GetOffsAfterItem(1));
    f.Ed->ApplyStyleConversion(10);
    f.Ed->SetCurrentTag(TRVTag());
    f.Ed->Deselect();
    const TFontInfo& unlinked = f.Style.TextStyles().Items(f.Doc.GetItemStyle(1));
    EXPECT_FALSE(unlinked.Jump());
    EXPECT_FALSE(unlinked.Style().Contains(TFontStyle::fsUnderline));
    EXPECT_EQ(unlinked.Color(), static_cast<TColor>(0xFF0000)) << "the colour stays";
    EXPECT_TRUE(f.Doc.GetItemTag(1).IsZero());
}

// "суп " then the link "борщ" (tag "recipe:12") in one paragraph, made as the application makes links;
// answers the link's style.
int SoupWithLink(TEditFixture& f) {
    f.Ed->OnStyleConversion = [&](int styleNo, int userData, bool, int& newStyleNo) {
        ApplicationConversion(f.Style, styleNo, userData, newStyleNo);
    };
    f.Ed->InsertText(u"суп борщ");
    f.Ed->SetSelectionBounds(0, 5, 0, 9);
    f.Ed->ApplyStyleConversion(9);
    f.Ed->InsertStringTag(u"борщ", TRVTag::FromString(u"recipe:12"));
    f.Ed->Deselect();
    return f.Doc.GetItemStyle(1);
}

TEST(EditorLinks, ALinkEndsWhereItEnds) {
    // Where the caret stands, what is typed there, and the items after it.
    struct Case {
        const char* Rule;
        TRVPosition Caret;
        std::u16string Link, Plain;
    };
    const Case cases[] = {
        {"at the link's end (the paragraph's end)", {1, 5}, u"борщ", u"суп !"},
        {"inside the link the link's text grows", {1, 3}, u"бо!рщ", u"суп "},
    };
    for (const Case& c : cases) {
        TEditFixture f;
        const int link = SoupWithLink(f);
        f.Ed->SetSelectionBounds(c.Caret.ItemNo, c.Caret.Offs, c.Caret.ItemNo, c.Caret.Offs);
        f.Ed->KeyPressText(u"!");
        String plain;
        for (int i = 0; i < f.Doc.ItemCount(); ++i) {
            if (f.Doc.GetItemStyle(i) == link) {
                EXPECT_EQ(f.Doc.GetItemTextW(i), c.Link) << c.Rule;
                EXPECT_EQ(f.Doc.GetItemTag(i).AsString(), u"recipe:12") << c.Rule;
            } else {
                EXPECT_FALSE(f.Style.TextStyles().Items(f.Doc.GetItemStyle(i)).Jump()) << c.Rule;
                plain += f.Doc.GetItemTextW(i);
            }
        }
        EXPECT_EQ(plain, c.Plain) << c.Rule;
    }

    // A tab typed at the link's end is no part of it, nor is the text after the tab.
    {
        TEditFixture f;
        ASSERT_EQ(f.Style.SpacesInTab(), 0);
        SoupWithLink(f);
        f.Ed->SetSelectionBounds(1, 5, 1, 5);
        f.Ed->KeyPressText(u"\t");
        f.Ed->KeyPressText(u"!");
        ASSERT_EQ(f.Doc.ItemCount(), 4);
        EXPECT_EQ(f.Doc.GetItemStyle(2), rvsnTab);
        EXPECT_EQ(f.Doc.GetItem(2)->GetAssociatedTextStyleNo(), 0);
        EXPECT_EQ(f.Doc.GetItemStyle(3), 0);
    }

    // At the start of a paragraph's link, typed text goes before it in the text style of the paragraph.
    TEditFixture f;
    const int link = SoupWithLink(f);
    f.Ed->SetSelectionBounds(0, 1, 0, 5);
    f.Ed->DeleteSelection();
    ASSERT_EQ(f.Doc.GetItemStyle(0), link);
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    EXPECT_EQ(f.Ed->CurTextStyleNo(), link) << "the caret at a link shows its style";
    f.Ed->KeyPressText(u"!");
    ASSERT_EQ(f.Doc.ItemCount(), 2);
    EXPECT_EQ(f.Doc.GetItemStyle(0), 0);
    EXPECT_EQ(f.Doc.GetItemTextW(1), u"борщ");

    // Enter at a link's end: the new paragraph is no link.
    f.Ed->SetSelectionBounds(1, 5, 1, 5);
    f.Ed->InsertParagraph(false);
    f.Ed->KeyPressText(u"щи");
    EXPECT_EQ(f.Doc.GetItemTextW(f.Ed->CurItemNo()), u"щи");
    EXPECT_FALSE(f.Style.TextStyles().Items(f.Doc.GetItemStyle(f.Ed->CurItemNo())).Jump());
}

TEST(EditorLinks, NoLinkStyleOutlivesItsLink) {
    // The whole link selected and typed over: plain text.
    TEditFixture f;
    SoupWithLink(f);
    f.Ed->SetSelectionBounds(1, 1, 1, 5);
    ASSERT_TRUE(f.Style.TextStyles().Items(f.Ed->CurTextStyleNo()).Jump()) << "a selected link shows its style";
    f.Ed->KeyPressText(u"щи");
    ASSERT_EQ(f.Doc.ItemCount(), 1);
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"суп щи");
    EXPECT_EQ(f.Doc.GetItemStyle(0), 0);

    // A link style made the style of typing joins no link: the link keeps its text and tag.
    TEditFixture g;
    const int link = SoupWithLink(g);
    g.Ed->SetSelectionBounds(1, 5, 1, 5);
    g.Ed->SetCurTextStyleNo(link);
    g.Ed->KeyPressText(u"!");
    EXPECT_EQ(g.Doc.GetItemTextW(1), u"борщ");
    EXPECT_EQ(g.Doc.ItemCount(), 3);

    // A new document (another recipe) after the caret stood in a link: typing in text style 0.
    TEditFixture h;
    SoupWithLink(h);
    h.Ed->SetSelectionBounds(1, 3, 1, 3);
    ASSERT_NE(h.Ed->CurTextStyleNo(), 0);
    int styleEvents = 0;
    h.Ed->OnCurTextStyleChanged = [&] { ++styleEvents; };
    h.Doc.Clear();
    h.Loaded();
    EXPECT_EQ(h.Ed->CurTextStyleNo(), 0);
    EXPECT_EQ(styleEvents, 1);
    h.Ed->KeyPressText(u"щи");
    EXPECT_EQ(h.Doc.GetItemStyle(0), 0);
}

TEST(EditorItems, AnItemBeforeTheFirstWordsStaysInTheirParagraph) {
    // The first paragraph of the document, and one after a horizontal line: a link made of its first words
    // (its text replaced by the tagged text) and a picture before them keep one paragraph.
    for (bool afterLine : {false, true}) {
        TEditFixture f;
        f.Ed->OnStyleConversion = [&](int styleNo, int userData, bool, int& newStyleNo) {
            ApplicationConversion(f.Style, styleNo, userData, newStyleNo);
        };
        int first = 0;
        if (afterLine) {
            f.Ed->InsertBreak(1, TRVBreakStyle::rvbsLine, clNone);
            first = 1;
        }
        f.Ed->InsertText(u"Свекла и морковь тушатся");
        f.Format();
        const int para = f.Doc.FindParagraphOfItem(first);
        f.Ed->SetSelectionBounds(first, 1, first, 1);
        f.Ed->MoveCaret(TRVEditor::TMove::WordRight, true);
        f.Ed->MoveCaret(TRVEditor::TMove::WordRight, true);
        ASSERT_EQ(f.Ed->GetSelText(), u"Свекла и ");
        f.Ed->ApplyStyleConversion(9);
        f.Ed->InsertStringTag(u"Свекла и ", TRVTag::FromString(u"http://x"));
        ASSERT_EQ(f.Doc.ItemCount(), first + 2);
        EXPECT_FALSE(f.Doc.GetItem(first)->SameAsPrev());
        EXPECT_TRUE(f.Doc.GetItem(first + 1)->SameAsPrev()) << "the rest goes on in the link's paragraph";
        EXPECT_EQ(f.Doc.FindParagraphOfItem(first + 1), para);
        std::unique_ptr<TGraphic> picture = std::make_unique<TBitmap>();
        picture->LoadFromBytes(BmpBytes(2, 2));
        f.Ed->SetSelectionBounds(first, 1, first, 1);
        ASSERT_TRUE(f.Ed->InsertPicture("", picture, TRVVAlign::rvvaBaseline));
        ASSERT_EQ(f.Doc.ItemCount(), first + 3);
        EXPECT_FALSE(f.Doc.GetItem(first)->SameAsPrev());
        EXPECT_TRUE(f.Doc.GetItem(first + 1)->SameAsPrev());
        EXPECT_EQ(f.Doc.FindParagraphOfItem(first + 2), para);
        for (int i = 0; i < 3; ++i) f.Ed->Undo(); // the picture, the link's text, its style
        EXPECT_EQ(f.Doc.GetItemTextW(first), u"Свекла и морковь тушатся");
        EXPECT_FALSE(f.Doc.GetItem(first)->SameAsPrev());
    }
}

// A bullet list style of one level.
int BulletList(TRVStyle& style) {
    TRVListInfo& list = style.ListStyles().Add();
    TRVListLevel& level = list.Levels().Add();
    level.SetListType(TRVListType::rvlstBullet);
    level.SetLeftIndent(24);
    return style.ListStyles().Count() - 1;
}

TEST(EditorLists, BulletsOnThreeParagraphsAndUndo) {
    TEditFixture f;
    const int list = BulletList(f.Style);
    f.Ed->InsertText(u"а\r\nб\r\nв");
    const std::string plain = f.RVF();
    ASSERT_EQ(plain, kRvfHeader + "0 3 0 8 3 0\r\n3004\r\n3104\r\n3204\r\n");
    f.Ed->SelectAll();
    f.Ed->ApplyListStyle(list, 0, 1, false);
    // Each paragraph: a marker (list 0, level 0, start 1, no reset), then its text continuing it.
    const std::string marker = "-11 0 0 0 0 0 0 0 1 0\r\n";
    EXPECT_EQ(f.RVF(), kRvfHeader + marker + "0 1 -1 9 3 0\r\n3004\r\n" + marker + "0 1 -1 9 3 0\r\n3104\r\n" + marker +
                           "0 1 -1 9 3 0\r\n3204\r\n");
    ASSERT_NE(f.Doc.GetMarkers(false), nullptr);
    EXPECT_EQ(f.Doc.GetMarkers(false)->Count(), 3);
    EXPECT_EQ(f.Ed->GetSelText(), u"а\r\nб\r\nв") << "the selection still covers the text";
    f.Ed->Undo();
    EXPECT_EQ(f.RVF(), plain);
    EXPECT_TRUE(f.Doc.GetMarkers(false) == nullptr || f.Doc.GetMarkers(false)->Count() == 0);
    f.Ed->Redo();
    EXPECT_EQ(f.Doc.GetMarkers(false)->Count(), 3);
}

// Replacing a footnote's text in an editor's document is one step that undo takes back and redo makes
// again; outside an editor the text is only replaced.
TEST(EditorNotes, ReplacingANotesTextIsOneUndoStep) {
    TEditFixture f;
    f.Doc.AddNL(u"соль", 0, 0);
    auto note = std::make_unique<TRVFootnoteItemInfo>(&f.Doc, 0, 1, false);
    note->Document().AddNL(u"старый", 0, 0);
    TRVFootnoteItemInfo* footnote = note.get();
    f.Doc.AddItem(u"", std::move(note));
    f.Format();
    f.Loaded();
    auto noteText = [&] {
        String s;
        for (int i = 0; i < footnote->Document().ItemCount(); ++i) s += footnote->Document().GetItemTextW(i);
        return s;
    };
    TRVRootData source(&f.Style);
    source.AddNL(u"новый", 0, 0);
    source.AddNL(u"текст", 0, 0);
    TMemoryStream rvf;
    ASSERT_TRUE(source.SaveRVFToStream(rvf, false, clNone, nullptr, nullptr));
    rvf.SetPosition(rvf.Size()); // read from its start whatever the position
    const std::string before = f.RVF();

    ASSERT_TRUE(footnote->ReplaceDocumentEd(&rvf));
    EXPECT_EQ(noteText(), u"новыйтекст");
    EXPECT_EQ(f.Changes, 1);
    const std::string after = f.RVF();
    ASSERT_TRUE(f.Ed->CanUndo());
    f.Ed->Undo();
    EXPECT_EQ(noteText(), u"старый");
    EXPECT_EQ(f.RVF(), before);
    f.Ed->Redo();
    EXPECT_EQ(noteText(), u"новыйтекст");
    EXPECT_EQ(f.RVF(), after);
    // Without a stream the text is emptied, also one step.
    ASSERT_TRUE(footnote->ReplaceDocumentEd(nullptr));
    EXPECT_EQ(footnote->Document().ItemCount(), 0);
    f.Ed->Undo();
    EXPECT_EQ(noteText(), u"новыйтекст");
    // An editor that keeps no undo only replaces.
    f.Ed->SetUndoLimit(0);
    ASSERT_TRUE(footnote->ReplaceDocumentEd(nullptr));
    EXPECT_FALSE(f.Ed->CanUndo());

    // A document of no editor.
    TRVRootData plain(&f.Style);
    auto other = std::make_unique<TRVEndnoteItemInfo>(&plain, 0, 1, false);
    TRVEndnoteItemInfo* endnote = other.get();
    plain.AddItem(u"", std::move(other));
    ASSERT_TRUE(endnote->ReplaceDocumentEd(&rvf));
    EXPECT_EQ(endnote->Document().GetItemTextW(1), u"текст");
}

TEST(EditorLists, NumberingEnterBackspaceAndLevels) {
    TEditFixture f;
    TRVListInfo& list = f.Style.ListStyles().Add();
    for (int i = 0; i < 2; ++i) {
        TRVListLevel& level = list.Levels().Add();
        level.SetListType(TRVListType::rvlstDecimal);
        level.SetFormatString(u"%0:s.");
    }
    f.Ed->InsertText(u"раз");
    f.Ed->ApplyListStyle(0, 0, 1, false);
    f.Ed->InsertParagraph(false); // a new item of the list
    f.Ed->InsertText(u"два");
    auto markerAt = [&](int k) { return dynamic_cast<TRVMarkerItemInfo*>(f.Doc.GetItem(k)); };
    ASSERT_EQ(f.Doc.ItemCount(), 4);
    ASSERT_NE(markerAt(2), nullptr);
    EXPECT_EQ(markerAt(0)->Counter, 1);
    EXPECT_EQ(markerAt(2)->Counter, 2);
    EXPECT_EQ(markerAt(2)->DisplayString, u"2.");
    f.Ed->ChangeListLevels(1);
    EXPECT_EQ(markerAt(2)->Level, 1);
    EXPECT_EQ(markerAt(2)->Counter, 1);
    // Enter in an empty list item ends the list there.
    f.Ed->InsertParagraph(false);
    ASSERT_EQ(f.Doc.ItemCount(), 6);
    f.Ed->InsertParagraph(false);
    EXPECT_EQ(f.Doc.ItemCount(), 5);
    EXPECT_FALSE(f.Doc.GetItem(4)->SameAsPrev());
    EXPECT_EQ(f.Doc.GetItem(4)->StyleNo, 0);
    // Backspace at the start of a list item's text takes it out of the list.
    f.Ed->SetSelectionBounds(3, 1, 3, 1);
    f.Ed->Backspace();
    EXPECT_EQ(f.Doc.GetItemTextW(2), u"два");
    EXPECT_EQ(f.Doc.GetMarkers(false)->Count(), 1);
}

TEST(EditorLists, IndentCommandsChangeTheLevelOfListParagraphs) {
    TEditFixture f;
    const int list = BulletList(f.Style); // one level: LeftIndent 24, MarkerIndent 0
    f.Ed->InsertText(u"а\r\nб\r\nв");
    f.Ed->SetSelectionBounds(1, 1, 2, 2); // "б" and "в"
    f.Ed->ApplyListStyle(list, 0, 1, false);
    // Items: "а", marker, "б", marker, "в".
    auto markerAt = [&](int k) { return dynamic_cast<TRVMarkerItemInfo*>(f.Doc.GetItem(k)); };
    ASSERT_NE(markerAt(1), nullptr);
    ASSERT_NE(markerAt(3), nullptr);
    f.Format();
    auto textX = [&] { return f.Doc.Paragraphs[static_cast<size_t>(f.Doc.FindParagraphOfItem(2))].DrawItems.back().Left; };
    const double levelZeroX = textX();
    f.Ed->SetSelectionBounds(0, 1, 4, 1);
    f.Ed->ChangeIndents(24, 200);
    // The list paragraphs go a level in; the list style gets the level one step further in.
    EXPECT_EQ(markerAt(1)->Level, 1);
    EXPECT_EQ(markerAt(3)->Level, 1);
    const TRVListLevelCollection& levels = f.Style.ListStyles().Items(list).Levels();
    ASSERT_EQ(levels.Count(), 2);
    EXPECT_EQ(levels.Items(1).LeftIndent(), 48);
    EXPECT_EQ(levels.Items(1).MarkerIndent(), 24);
    EXPECT_EQ(levels.Items(1).ListType(), TRVListType::rvlstBullet);
    // The plain paragraph's left indent grows.
    EXPECT_EQ(f.Style.ParaStyles().Items(f.Doc.GetItemPara(0)).LeftIndent(), 24);
    EXPECT_EQ(textX() - levelZeroX, 24) << "the list item's text moved in by the step";
    // One undo step for all; out again stops at level 0 and at indent 0.
    f.Ed->Undo();
    EXPECT_EQ(markerAt(1)->Level, 0);
    EXPECT_EQ(f.Style.ParaStyles().Items(f.Doc.GetItemPara(0)).LeftIndent(), 0);
    f.Ed->Redo();
    for (int i = 0; i < 3; ++i) f.Ed->ChangeIndents(-24, 200);
    EXPECT_EQ(markerAt(1)->Level, 0);
    EXPECT_EQ(f.Style.ParaStyles().Items(f.Doc.GetItemPara(0)).LeftIndent(), 0);
    // In at most to the ninth level; numbered levels show their own counters.
    TRVListInfo& numbered = f.Style.ListStyles().Add();
    TRVListLevel& level0 = numbered.Levels().Add();
    level0.SetListType(TRVListType::rvlstDecimal);
    level0.SetFormatString(u"%0:s.");
    f.Ed->SetSelectionBounds(2, 1, 2, 1);
    f.Ed->ApplyListStyle(f.Style.ListStyles().Count() - 1, 0, 1, false);
    for (int i = 0; i < 12; ++i) f.Ed->ChangeIndents(24, 200);
    EXPECT_EQ(markerAt(1)->Level, 8);
    EXPECT_EQ(numbered.Levels().Count(), 9);
    EXPECT_EQ(numbered.Levels().Items(3).FormatString(), u"%3:s.");
}

TEST(EditorText, CtrlBackspaceAndCtrlDeleteTakeWords) {
    // From "соль, перец и лук" with the caret at an offset: what is left and where the caret stands.
    struct Case {
        const char* Rule;
        bool Back;
        int Offs;
        std::u16string Left;
        int Caret;
    };
    const Case cases[] = {
        {"back from a word's end: the word", true, 12, u"соль,  и лук", 7},
        {"back from inside a word: its start", true, 10, u"соль, ец и лук", 7},
        {"back after the delimiters: the word before and them", true, 7, u"перец и лук", 1},
        {"forward from a word's start: the word and the space after it", false, 7, u"соль, и лук", 7},
        {"forward from inside a word: to the next word", false, 9, u"соль, пеи лук", 9},
    };
    for (const Case& c : cases) {
        TEditFixture f;
        f.Ed->InsertText(u"соль, перец и лук");
        f.Ed->SetSelectionBounds(0, c.Offs, 0, c.Offs);
        EXPECT_TRUE(c.Back ? f.Ed->DeleteWordBack() : f.Ed->DeleteWordForward()) << c.Rule;
        EXPECT_EQ(f.Doc.GetItemTextW(0), c.Left) << c.Rule;
        EXPECT_EQ(f.Ed->OffsetInCurItem(), c.Caret) << c.Rule;
        f.Ed->Undo();
        EXPECT_EQ(f.Doc.GetItemTextW(0), u"соль, перец и лук") << c.Rule;
    }
    // At a paragraph's edge they join paragraphs as Backspace and Delete do; across styles they take the
    // word's items.
    TEditFixture f;
    f.Ed->InsertText(u"суп\r\nщи да каша");
    f.Ed->SetSelectionBounds(1, 1, 1, 1);
    f.Ed->DeleteWordBack();
    ASSERT_EQ(f.Doc.ItemCount(), 1);
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"супщи да каша");
    f.Ed->SetSelectionBounds(0, 4, 0, 6);
    f.Bold(); // "щи" bold
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    f.Ed->DeleteWordForward();
    EXPECT_EQ(f.Doc.ItemCount(), 1);
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"да каша");
    // A tab ends a word as a space does.
    TEditFixture g;
    ASSERT_EQ(g.Style.SpacesInTab(), 0);
    g.Ed->InsertText(u"суп\tщи");
    ASSERT_EQ(g.Doc.ItemCount(), 3);
    g.Ed->DeleteWordBack();
    EXPECT_EQ(g.Doc.ItemCount(), 2) << "the tab stays";
    EXPECT_EQ(g.Doc.GetItemStyle(1), rvsnTab);
}

TEST(EditorProtection, ProtectedItemsRefuseDeletion) {
    TEditFixture f;
    TFontInfo& keep = f.Style.TextStyles().Add();
    keep.SetProtection(TRVProtectOptions{TRVProtectOption::rvprDeleteProtect, TRVProtectOption::rvprModifyProtect});
    f.Doc.AddNL(u"до ", 0, 0);
    f.Doc.AddNL(u"неприкосновенно", 1, -1);
    f.Doc.AddNL(u" после", 0, -1);
    f.Loaded();
    const std::string before = f.RVF();
    f.Ed->SetSelectionBounds(0, 2, 2, 3);
    EXPECT_FALSE(f.Ed->DeleteSelection());
    EXPECT_EQ(f.Doc.Beeps, 1);
    EXPECT_EQ(f.RVF(), before);
    // Inside protected text nothing is typed nor deleted; at its ends typing goes into the neighbours.
    f.Ed->SetSelectionBounds(1, 4, 1, 4);
    f.Ed->KeyPressText(u"x");
    f.Ed->Backspace();
    EXPECT_EQ(f.Doc.Beeps, 3);
    EXPECT_EQ(f.RVF(), before);
    EXPECT_FALSE(f.Ed->CanUndo());
    f.Ed->SetSelectionBounds(2, 1, 2, 1);
    f.Ed->SetCurTextStyleNo(0);
    f.Ed->KeyPressText(u"x");
    EXPECT_EQ(f.Doc.GetItemTextW(1), u"неприкосновенно");
    EXPECT_EQ(f.Doc.GetItemTextW(2), u"x после");

    // A picture that may not be deleted, and a read-only paragraph.
    TEditFixture g;
    g.Ed->InsertText(u"ab");
    std::unique_ptr<TGraphic> graphic = std::make_unique<TBitmap>();
    graphic->LoadFromBytes(BmpBytes(2, 2));
    ASSERT_TRUE(g.Ed->InsertPicture("", graphic, TRVVAlign::rvvaBaseline));
    static_cast<TRVGraphicItemInfo*>(g.Doc.GetItem(1))->DeleteProtect = true;
    const std::string withPicture = g.RVF();
    g.Ed->Backspace();
    EXPECT_EQ(g.Doc.Beeps, 1);
    EXPECT_EQ(g.RVF(), withPicture);
    g.Style.ParaStyles().Items(0).SetOptions(TRVParaOptions{TRVParaOption::rvpaoReadOnly});
    g.Ed->SetSelectionBounds(0, 2, 0, 2);
    g.Ed->KeyPressText(u"x");
    g.Ed->InsertParagraph(false);
    EXPECT_EQ(g.Doc.Beeps, 3);
    EXPECT_EQ(g.RVF(), withPicture);
}

TEST(EditorSearch, CaseFoldingWholeWordsAndDirection) {
    TEditFixture f;
    f.Ed->InsertText(u"сольный суп, соль\r\nещё соль");
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    ASSERT_TRUE(f.Ed->SearchText(u"СОЛЬ", TRVESearchOptions{TRVESearchOption::rvseoDown}));
    EXPECT_EQ(f.Ed->GetSelText(), u"соль");
    int a = 0, ao = 0, b = 0, bo = 0;
    f.Ed->GetSelectionBounds(a, ao, b, bo, true);
    EXPECT_EQ(ao, 1) << "the first hit is inside сольный";
    // Whole words skip сольный; the next search starts at the selection's end.
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    const TRVESearchOptions whole{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoWholeWord};
    ASSERT_TRUE(f.Ed->SearchText(u"СОЛЬ", whole));
    f.Ed->GetSelectionBounds(a, ao, b, bo, true);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ao, 14);
    ASSERT_TRUE(f.Ed->SearchText(u"СОЛЬ", whole));
    f.Ed->GetSelectionBounds(a, ao, b, bo, true);
    EXPECT_EQ(a, 1);
    EXPECT_FALSE(f.Ed->SearchText(u"СОЛЬ", whole));
    // Case matters with rvseoMatchCase; up goes back.
    EXPECT_FALSE(f.Ed->SearchText(u"СОЛЬ", whole | TRVESearchOption::rvseoMatchCase));
    ASSERT_TRUE(f.Ed->SearchText(u"соль", TRVESearchOptions{TRVESearchOption::rvseoWholeWord}));
    f.Ed->GetSelectionBounds(a, ao, b, bo, true);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ao, 14);
}

TEST(EditorSearch, HitsAcrossItemsOnlyWithMultiItem) {
    TEditFixture f;
    f.Ed->InsertText(u"борщ");
    f.Ed->SetSelectionBounds(0, 3, 0, 5);
    f.Bold();
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    EXPECT_FALSE(f.Ed->SearchText(u"борщ", TRVESearchOptions{TRVESearchOption::rvseoDown}));
    ASSERT_TRUE(f.Ed->SearchText(u"борщ", TRVESearchOptions{TRVESearchOption::rvseoDown, TRVESearchOption::rvseoMultiItem}));
    EXPECT_EQ(f.Ed->GetSelText(), u"борщ");
}

TEST(EditorText, SelectedTextKeepsTheCharactersOfNonTextItems) {
    // A label's Cyrillic text goes into the selection's text as it is (no 8-bit code page on the way).
    TEditFixture f;
    f.Doc.AddNL(u"суп ", 0, 0);
    auto label = std::make_unique<TRVLabelItemInfo>(&f.Doc, 0, u"Глава 2");
    label->SetSameAsPrev(true);
    f.Doc.AddItemAsIsR("", std::move(label));
    f.Doc.AddNL(u" щи", 0, -1);
    f.Loaded();
    f.Ed->SelectAll();
    EXPECT_EQ(f.Ed->GetSelText(), u"суп Глава 2 щи");
}

TEST(EditorText, CharactersAnEightBitStyleCannotHoldSwitchToUnicode) {
    TEditFixture f;
    TFontInfo& ansi = f.Style.TextStyles().Items(0);
    ansi.SetUnicode(false);
    ansi.SetCharset(204); // Cyrillic: code page 1251
    f.Ed->KeyPressText(u"й");
    ASSERT_EQ(f.Doc.ItemCount(), 1);
    EXPECT_FALSE(f.Doc.GetItem(0)->IsUnicode());
    EXPECT_EQ(f.Doc.GetItemTextR(0), "\xE9");
    f.Ed->KeyPressText(u"中");
    ASSERT_EQ(f.Doc.ItemCount(), 1);
    EXPECT_TRUE(f.Doc.GetItem(0)->IsUnicode());
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"й中") << "no question mark";
    const TFontInfo& now = f.Style.TextStyles().Items(f.Doc.GetItemStyle(0));
    EXPECT_TRUE(now.Unicode());
    EXPECT_EQ(now.Charset(), 204);
    EXPECT_EQ(f.Style.TextStyles().Count(), 2);
}

TEST(EditorText, TypingIsOneStepPerWord) {
    TEditFixture f;
    for (char16_t ch : std::u16string(u"соль и перец")) f.Ed->KeyPressText(std::u16string(1, ch));
    EXPECT_EQ(f.Changes, 12) << "OnChange for every character";
    f.Ed->Undo();
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"соль и ");
    f.Ed->Undo();
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"соль ");
    f.Ed->Undo();
    EXPECT_TRUE(f.Doc.ItemCount() == 0 || f.Doc.GetItemTextW(0).empty());
    EXPECT_FALSE(f.Ed->CanUndo());
    f.Ed->Redo();
    f.Ed->Redo();
    f.Ed->Redo();
    EXPECT_EQ(f.Doc.GetItemTextW(0), u"соль и перец");
}

TEST(EditorUndo, GroupsLimitsAndClearing) {
    TEditFixture f;
    f.Ed->BeginUndoGroup(TRVUndoType::rvutCustom);
    f.Ed->InsertText(u"а");
    f.Ed->InsertParagraph(false);
    f.Ed->InsertText(u"б");
    f.Ed->EndUndoGroup();
    EXPECT_EQ(f.Changes, 1) << "a group changes once";
    f.Ed->Undo();
    EXPECT_EQ(f.Doc.ItemCount(), 0);
    f.Ed->Redo();
    EXPECT_EQ(f.Doc.ItemCount(), 2);

    f.Ed->SetUndoLimit(2);
    for (const char16_t* t : {u"1", u" 2", u" 3", u" 4"}) f.Ed->InsertText(t);
    int steps = 0;
    while (f.Ed->CanUndo()) {
        f.Ed->Undo();
        ++steps;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(f.Doc.GetItemTextW(1), u"б1 2");
    f.Ed->ClearUndo();
    EXPECT_FALSE(f.Ed->CanRedo());
}

TEST(EditorCaret, BoundariesBelongToTheLeftItemExceptAtLineStart) {
    TEditFixture f;
    f.Ed->InsertText(u"ab");
    f.Ed->SetSelectionBounds(0, 2, 0, 2);
    f.Bold(); // no selection: only the typing style
    f.Ed->KeyPressText(u"X");
    ASSERT_EQ(f.Doc.ItemCount(), 3); // a | X | b
    f.Ed->SetSelectionBounds(2, 1, 2, 1);
    EXPECT_EQ(f.Ed->CurItemNo(), 1) << "the start of b is the end of X";
    EXPECT_EQ(f.Ed->OffsetInCurItem(), 2);
    EXPECT_EQ(f.Ed->CurTextStyleNo(), 1);
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    EXPECT_EQ(f.Ed->CurItemNo(), 0) << "the start of a line";
    // Moving right steps over the boundary once.
    f.Ed->MoveCaret(TRVEditor::TMove::Right, false);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{0, 2}));
    f.Ed->MoveCaret(TRVEditor::TMove::Right, false);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{1, 2}));
    f.Ed->MoveCaret(TRVEditor::TMove::Left, true);
    EXPECT_EQ(f.Ed->GetSelText(), u"X");
}

TEST(EditorCaret, WordsUseTheDelimiters) {
    TEditFixture f;
    f.Ed->InsertText(u"соль, перец и лук");
    f.Ed->SetSelectionBounds(0, 1, 0, 1);
    f.Ed->MoveCaret(TRVEditor::TMove::WordRight, false);
    EXPECT_EQ(f.Ed->OffsetInCurItem(), 7);
    f.Ed->MoveCaret(TRVEditor::TMove::WordRight, true);
    EXPECT_EQ(f.Ed->GetSelText(), u"перец ");
    f.Ed->MoveCaret(TRVEditor::TMove::WordLeft, false);
    EXPECT_EQ(f.Ed->OffsetInCurItem(), 7);
    f.Ed->SelectWordAt({0, 9});
    EXPECT_EQ(f.Ed->GetSelText(), u"перец");
}

TEST(EditorCaret, UpAndDownKeepTheRememberedX) {
    TEditFixture f;
    f.Format();
    // Fake measurer: every character 10 pixels wide.
    f.Ed->InsertText(u"длинная строка\r\nкор\r\nещё одна строка");
    f.Ed->SetSelectionBounds(0, 11, 0, 11);
    f.Ed->MoveCaret(TRVEditor::TMove::Down, false);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{1, 4})) << "the end of the short line";
    f.Ed->MoveCaret(TRVEditor::TMove::Down, false);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{2, 11})) << "back at the remembered x";
    f.Ed->MoveCaret(TRVEditor::TMove::Up, false);
    f.Ed->MoveCaret(TRVEditor::TMove::Up, false);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{0, 11}));
    f.Ed->MoveCaret(TRVEditor::TMove::LineEnd, false);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{0, 15}));
    f.Ed->MoveCaret(TRVEditor::TMove::DocEnd, true);
    f.Ed->MoveCaret(TRVEditor::TMove::LineStart, true);
    EXPECT_EQ(f.Ed->Caret(), (TRVPosition{2, 1}));
}

TEST(EditorItems, PageBreaksLinesAndTags) {
    TEditFixture f;
    f.Ed->InsertText(u"первый второй");
    f.Ed->SetSelectionBounds(0, 8, 0, 8);
    ASSERT_TRUE(f.Ed->InsertPageBreak());
    ASSERT_EQ(f.Doc.ItemCount(), 2);
    EXPECT_TRUE(f.Doc.GetItem(1)->PageBreakBefore());
    ASSERT_TRUE(f.Ed->RemoveCurrentPageBreak());
    EXPECT_FALSE(f.Doc.GetItem(1)->PageBreakBefore());
    ASSERT_TRUE(f.Ed->InsertBreak(2, TRVBreakStyle::rvbsLine, clNone));
    ASSERT_EQ(f.Doc.ItemCount(), 3);
    EXPECT_EQ(f.Doc.GetItem(1)->StyleNo, rvsnBreak);
    EXPECT_EQ(f.Ed->CurItemNo(), 2) << "the caret goes on after the line";
    // Backspace after the line deletes it.
    f.Ed->Backspace();
    EXPECT_EQ(f.Doc.ItemCount(), 2);
    f.Ed->SetCurrentTag(TRVTag::FromString(u"t"));
    EXPECT_EQ(f.Ed->GetCurrentTag().AsString(), u"t");
    f.Ed->Undo();
    EXPECT_TRUE(f.Ed->GetCurrentTag().IsZero());
}

} // namespace editor_test
} // namespace brimlow

// A recipe as a book stores it, and the view the book window composes from it: the style sheet of the
// fixture, the four parts (description, ingredients, preparation, note) as binary RVF, and the
// composition of the view (the title as a paragraph in the title styles; the description without a
// header; each further non-empty part after its header; an empty part is left out with its header; each
// part keeps the paragraph style of its first item).
#pragma once

#include <memory>
#include <string>

#include "platform/core/Stream.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::testing {

// Text styles: 0 body (10 pt), 1 title (16 pt bold, dark red), 2 header (12 pt bold), 3 link (10 pt,
// blue, underlined, a jump). Paragraph styles: 0 body, 1 title (centred, 8 pixels after), 2 header
// (6 pixels before).
inline void SetUpRecipeStyles(TRVStyle& style) {
    style.ResetTextStyles();
    style.ResetParaStyles();
    while (style.TextStyles().Count() < 4) style.AddTextStyle();
    auto font = [&](int i, int size, TColor color, TFontStyles st) {
        TFontInfo& f = style.TextStyles().Items(i);
        f.SetFontName(u"DejaVu Sans");
        f.SetSize(size);
        f.SetColor(color);
        f.SetStyle(st);
        f.SetJump(false);
    };
    font(0, 10, clBlack, {});
    font(1, 16, 0x000080, {TFontStyle::fsBold});
    font(2, 12, clBlack, {TFontStyle::fsBold});
    font(3, 10, clBlue, {TFontStyle::fsUnderline});
    style.TextStyles().Items(3).SetJump(true);
    while (style.ParaStyles().Count() < 3) style.ParaStyles().Add();
    style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaCenter);
    style.ParaStyles().Items(1).SetSpaceAfter(8);
    style.ParaStyles().Items(2).SetSpaceBefore(6);
}

struct TRecipeParts {
    std::string Descr, Struct, Cook, Comment; // binary RVF, as the book's BLOB fields hold them
};

// The RVF of a document filled by fill (the style sheet's styles referred to by number).
template <typename Fill>
std::string PartRVF(TRVStyle& style, Fill fill) {
    TRVRootData doc(&style);
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    doc.SetRVFOptions({TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveBinary});
    fill(doc);
    TMemoryStream stream;
    doc.SaveRVFToStream(stream, false, clNone, nullptr, nullptr);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

// The fixture recipe; with emptyIngredients its ingredients part is one empty text item.
inline TRecipeParts MakeRecipeParts(TRVStyle& style, bool emptyIngredients) {
    TRecipeParts parts;
    parts.Descr = PartRVF(style, [](TRVRootData& d) { d.AddNL(u"Простой суп", 0, 0); });
    parts.Struct = PartRVF(style, [&](TRVRootData& d) {
        if (emptyIngredients) {
            d.AddNL(u"", 0, 0);
            return;
        }
        d.AddNL(u"вода", 0, 0);
        d.AddNL(u"соль", 0, 0);
    });
    parts.Cook = PartRVF(style, [](TRVRootData& d) {
        d.AddNL(u"Варить 10 минут, см. ", 0, 0);
        d.AddNLTag(u"рецепт", 3, -1, TRVTag::FromString(u"recipe:12"));
    });
    parts.Comment = PartRVF(style, [](TRVRootData& d) { d.AddNL(u"Подавать горячим.", 0, 0); });
    return parts;
}

// True for a document with no item or only one item without characters.
inline bool IsDocumentEmpty(const TCustomRVData& doc) {
    return doc.ItemCount() == 0 ||
           (doc.ItemCount() == 1 && doc.GetOffsBeforeItem(0) == doc.GetOffsAfterItem(0));
}

// Composes the view from the parts. editor: a document of the book's editors (it shares the style sheet);
// it is loaded with each part in turn, as the book window loads its four editors.
inline void ComposeRecipe(TCustomRVData& view, TCustomRVData& editor, StringView title, const TRecipeParts& parts) {
    view.Clear();
    view.AddNL(title, 1, 1);
    auto part = [&](const std::string& rvf, StringView header) {
        TMemoryStream in;
        in.WriteBuffer(rvf.data(), static_cast<int64_t>(rvf.size()));
        in.SetPosition(0);
        TColor color = clNone;
        editor.LoadRVFFromStream(in, color, nullptr, nullptr);
        if (IsDocumentEmpty(editor)) return;
        if (!header.empty()) view.AddNL(header, 2, 2);
        TMemoryStream copy;
        editor.SaveRVFToStream(copy, false, clNone, nullptr, nullptr);
        copy.SetPosition(0);
        view.AppendRVFFromStream(copy, editor.GetItemPara(0), color, nullptr);
    };
    part(parts.Descr, {});
    part(parts.Struct, u"Состав");
    part(parts.Cook, u"Приготовление");
    part(parts.Comment, u"Примечание");
}

} // namespace brimlow::testing

// A long document of mixed styles with pictures, built the same way in our document model and in Qt's
// QTextDocument, for benchmarks that compare the two: seeded paragraphs of Russian and English words in
// five text styles (0 body 10 pt, 1 bold 12 pt, 2 italic 10 pt, 3 dark red 11 pt, 4 link) and four
// paragraph styles (left, justified, centred, and left-aligned right to left for every twentieth
// paragraph), with kPictures PNG pictures spread through the text, every other one floating at the
// left edge with the text flowing round it. Text in the link style is a hyperlink to "recipe:" and a
// number; every 50th paragraph starts a bulleted list of five items ("•" in the body font, 24 pixels
// indent); kTables tables of 3 x 3 cells, each row holding a link, stand in place of paragraphs spread
// through the text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include "platform/graphics/PngImage.h"
#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::testing {

inline constexpr int kPictures = 20;
inline constexpr int kTables = 10;
inline constexpr int kListEvery = 50, kListItems = 5;

struct Run {
    int Style;
    std::u16string Text;
    std::u16string Target; // of a link (style 4)
};
struct Para {
    int ParaStyle;
    std::vector<Run> Runs;
    int Picture = -1;         // a picture at the end of the paragraph
    bool Float = false;       // the picture floats at the left edge, the text flowing round it
    bool RightToLeft = false; // the paragraph reads right to left (left-aligned: from the right edge)
    bool Bullet = false;      // an item of a bulleted list
    // A table of 3 x 3 cells in place of the paragraph: cell (r, c) holds Runs[3 r + c].
    bool Table = false;
};

// Text styles: 0 body 10 pt, 1 bold 12 pt, 2 italic 10 pt, 3 dark red 11 pt, 4 link. Paragraph styles:
// 0 left, 1 justified, 2 centred.
struct StyleSpec {
    int Size;
    bool Bold, Italic;
    TColor Color;
};
inline const StyleSpec kStyles[] = {{10, false, false, clBlack}, {12, true, false, clBlack}, {10, false, true, 0x333333},
                             {11, false, false, 0x000080}, {10, false, false, clBlue}};

inline std::vector<Para> MakeText(int paragraphs) {
    static const char16_t* const kWords[] = {u"соль", u"перец", u"мука", u"масло", u"сахар", u"яйца", u"молоко",
                                             u"вода", u"лук", u"чеснок", u"обжарить", u"варить", u"минут",
                                             u"до", u"готовности", u"на", u"медленном", u"огне", u"tomato", u"basil"};
    std::vector<Para> text;
    unsigned seed = 12345;
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int links = 0;
    auto target = [&] {
        std::u16string t = u"recipe:";
        for (char ch : std::to_string(100 + links++)) t += static_cast<char16_t>(ch);
        return t;
    };
    for (int i = 0; i < paragraphs; ++i) {
        Para p;
        p.ParaStyle = static_cast<int>(next(3));
        if (i % (paragraphs / kTables) == paragraphs / kTables / 3) {
            p.Table = true;
            for (int cell = 0; cell < 9; ++cell) {
                Run run;
                run.Style = cell % 3 == 1 ? 4 : cell < 3 ? 1 : 0;
                const int words = 1 + static_cast<int>(next(4));
                for (int w = 0; w < words; ++w) run.Text += std::u16string(kWords[next(20)]) + (w + 1 < words ? u" " : u"");
                if (run.Style == 4) run.Target = target();
                p.Runs.push_back(std::move(run));
            }
            text.push_back(std::move(p));
            continue;
        }
        p.Bullet = i % kListEvery >= 1 && i % kListEvery <= kListItems;
        if (p.Bullet) p.ParaStyle = 0;
        const int runs = 2 + static_cast<int>(next(3));
        for (int r = 0; r < runs; ++r) {
            Run run;
            run.Style = r == 0 ? 1 : static_cast<int>(next(5));
            const int words = 4 + static_cast<int>(next(16));
            for (int w = 0; w < words; ++w) run.Text += std::u16string(kWords[next(20)]) + u" ";
            if (run.Style == 4) run.Target = target();
            p.Runs.push_back(std::move(run));
        }
        if (i % (paragraphs / kPictures) == paragraphs / kPictures / 2) {
            p.Picture = i % kPictures;
            p.Float = p.Picture % 2 == 1;
        }
        p.RightToLeft = !p.Bullet && i % 20 == 7;
        text.push_back(std::move(p));
    }
    return text;
}

inline QByteArray MakePng(int n) {
    QImage image(200 + n * 5, 150, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7 + n * 13) & 255, (y * 5) & 255, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void SetUpStyles(TRVStyle& style) {
    while (style.TextStyles().Count() < 5) style.AddTextStyle();
    for (int i = 0; i < 5; ++i) {
        TFontInfo& f = style.TextStyles().Items(i);
        f.SetFontName(u"DejaVu Sans");
        f.SetSize(kStyles[i].Size);
        TFontStyles st;
        if (kStyles[i].Bold) st.Include(TFontStyle::fsBold);
        if (kStyles[i].Italic) st.Include(TFontStyle::fsItalic);
        f.SetStyle(st);
        f.SetColor(kStyles[i].Color);
    }
    style.TextStyles().Items(4).SetJump(true);
    while (style.ParaStyles().Count() < 4) style.ParaStyles().Add();
    style.ParaStyles().Items(0).SetAlignment(TRVAlignment::rvaLeft);
    style.ParaStyles().Items(1).SetAlignment(TRVAlignment::rvaJustify);
    style.ParaStyles().Items(2).SetAlignment(TRVAlignment::rvaCenter);
    style.ParaStyles().Items(3).SetAlignment(TRVAlignment::rvaLeft);
    style.ParaStyles().Items(3).SetBiDiMode(TRVBiDiMode::rvbdRightToLeft);
    // List 0: bullets in the body font.
    TRVListLevel& level = style.ListStyles().Add().Levels().Add();
    level.SetListType(TRVListType::rvlstBullet);
    level.SetFormatString(u"\u2022");
    level.SetLeftIndent(24);
    level.SetMarkerIndent(0);
    TRVMarkerFont font;
    font.SetName(u"DejaVu Sans");
    font.SetSize(kStyles[0].Size);
    level.SetFont(&font);
}

// Adds a run to doc or a cell: a link with its target, other text as it is.
inline void AddRun(TCustomRVData& doc, const Run& run, int paraNo) {
    if (run.Target.empty()) doc.AddNL(run.Text, run.Style, paraNo);
    else doc.AddNLTag(run.Text, run.Style, paraNo, TRVTag::FromString(run.Target));
}

inline void BuildOurs(TRVRootData& doc, const std::vector<Para>& text, const std::vector<QByteArray>& pngs) {
    doc.SetOptions(doc.GetOptions() | TRVOption::rvoTagsArePChars);
    for (const Para& p : text) {
        if (p.Table) {
            auto table = std::make_unique<TRVTableItemInfo>(3, 3, &doc);
            table->SetBorderWidth(1);
            table->SetCellBorderWidth(1);
            table->SetCellPadding(2);
            for (int cell = 0; cell < 9; ++cell) {
                TRVTableCellData* data = table->GetCells(cell / 3, cell % 3);
                data->Clear();
                AddRun(*data, p.Runs[static_cast<size_t>(cell)], 0);
            }
            doc.AddItemR({}, std::move(table));
            continue;
        }
        if (p.Bullet) {
            doc.AddItemR({}, std::make_unique<TRVMarkerItemInfo>(&doc, 0, 0, 1, false));
            doc.GetItem(doc.ItemCount() - 1)->ParaNo = p.ParaStyle;
            doc.AddMarkerInList(doc.ItemCount() - 1);
        }
        for (size_t r = 0; r < p.Runs.size(); ++r)
            AddRun(doc, p.Runs[r], r > 0 || p.Bullet ? -1 : p.RightToLeft ? 3 : p.ParaStyle);
        if (p.Picture >= 0) {
            auto png = std::make_unique<TPngImage>();
            const QByteArray& b = pngs[static_cast<size_t>(p.Picture)];
            png->LoadFromBytes(std::string_view(b.constData(), static_cast<size_t>(b.size())));
            auto item = std::make_unique<TRVGraphicItemInfo>(&doc, std::move(png),
                                                             p.Float ? TRVVAlign::rvvaLeft : TRVVAlign::rvvaBaseline);
            item->ParaNo = -1;
            doc.AddItemR({}, std::move(item));
        }
    }
}

// unshaped: the fonts without kerning and hinting and with PreferNoShaping, so that Qt measures the
// text as our layout does (character advances added up) where the font allows.
inline void BuildPeer(QTextDocument& doc, const std::vector<Para>& text, const std::vector<QByteArray>& pngs,
                      bool unshaped = false) {
    doc.setUndoRedoEnabled(false);
    doc.setDocumentMargin(5);
    for (int i = 0; i < kPictures; ++i)
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("img%1").arg(i)),
                        QImage::fromData(pngs[static_cast<size_t>(i)], "PNG"));
    QTextCharFormat formats[5];
    for (int i = 0; i < 5; ++i) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(kStyles[i].Size);
        f.setBold(kStyles[i].Bold);
        f.setItalic(kStyles[i].Italic);
        if (unshaped) {
            f.setKerning(false);
            f.setHintingPreference(QFont::PreferNoHinting);
            f.setStyleStrategy(QFont::PreferNoShaping);
        }
        formats[i].setFont(f);
        formats[i].setForeground(RVQColor(kStyles[i].Color));
    }
    QTextBlockFormat blocks[4];
    blocks[0].setAlignment(Qt::AlignLeft);
    blocks[1].setAlignment(Qt::AlignJustify);
    blocks[2].setAlignment(Qt::AlignHCenter);
    blocks[3].setAlignment(Qt::AlignLeading);
    blocks[3].setLayoutDirection(Qt::RightToLeft);
    auto insertRun = [&](QTextCursor& at, const Run& r) {
        QTextCharFormat format = formats[r.Style];
        if (!r.Target.empty()) {
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdU16String(r.Target));
        }
        at.insertText(QString::fromStdU16String(r.Text), format);
    };
    doc.setIndentWidth(24);
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(1);
    QTextTableFormat tables;
    tables.setBorder(1);
    tables.setCellPadding(2);
    tables.setCellSpacing(0);
    QTextCursor cursor(&doc);
    bool first = true;
    QTextList* list = nullptr;
    for (const Para& p : text) {
        const QTextBlockFormat& block = blocks[p.RightToLeft ? 3 : p.ParaStyle];
        if (first) cursor.setBlockFormat(block);
        else cursor.insertBlock(block);
        first = false;
        if (p.Table) {
            list = nullptr;
            QTextTable* table = cursor.insertTable(3, 3, tables);
            for (int cell = 0; cell < 9; ++cell) {
                QTextCursor at = table->cellAt(cell / 3, cell % 3).firstCursorPosition();
                insertRun(at, p.Runs[static_cast<size_t>(cell)]);
            }
            cursor.movePosition(QTextCursor::End);
            continue;
        }
        if (p.Bullet) {
            if (list) list->add(cursor.block());
            else list = cursor.createList(bullets);
        } else {
            list = nullptr;
        }
        for (const Run& r : p.Runs) insertRun(cursor, r);
        if (p.Picture >= 0) {
            QTextImageFormat image;
            image.setName(QStringLiteral("img%1").arg(p.Picture));
            cursor.insertImage(image, p.Float ? QTextFrameFormat::FloatLeft : QTextFrameFormat::InFlow);
        }
    }
}

} // namespace brimlow::testing

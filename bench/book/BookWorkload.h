// The workload of the book benchmarks: a tree of --items items in testing/BookFile.h's shape, every
// recipe with four parts and every section with a description, each part real binary RVF of 1 to 8 KB of
// text written by a rich-text control; 2% of the recipes carry a 60 KB JPEG picture in the description.
// Shared by bench/book and bench/book_tools.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/RVUtils.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/gui/PictureDecoding.h"
#include "richtext/controls/qt/ZIdodUvezEdit.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVStyle.h"
#include "testing/BookFile.h"

namespace brimlow::bookbench {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

struct Item {
    int32_t ID, ParentID;
    int ItemType, Mark, Level, SortCode;
    std::string Name; // UTF-8
    std::string Parts[4];
};
inline const char16_t* const kParts[] = {u"Descr", u"Struct", u"Cook", u"Comment"};

// Binary RVF documents written by a control: text of about `size` bytes in paragraphs, and one with a
// JPEG picture of about 60 KB after its text.
class TDocumentMaker {
public:
    TDocumentMaker() {
        FEditor.SetStyle(&FStyle);
        FEditor.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                          TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoSaveBinary});
    }
    std::string Text(std::mt19937& rng, size_t size) {
        static const char16_t* words[] = {u"свекла", u"морковь", u"соль", u"перец", u"варить", u"жарить", u"минут",
                                          u"ложка", u"сметана", u"мука", u"тесто", u"духовка"};
        String text;
        while (text.size() * 2 < size) {
            text += words[rng() % 12];
            text += rng() % 12 == 0 ? u"\r\n" : u" ";
        }
        TMemoryStream rvf;
        TextToRVF(text, rvf, FEditor, FFont, FPara);
        return std::string(reinterpret_cast<const char*>(rvf.Memory()), static_cast<size_t>(rvf.Size()));
    }
    std::string WithPicture(std::mt19937& rng, size_t size) {
        TMemoryStream rvf;
        TextToRVF(u"С картинкой", rvf, FEditor, FFont, FPara);
        FEditor.Format();
        std::unique_ptr<TGraphic> picture = Picture(rng);
        FEditor.InsertPicture("", picture, TRVVAlign::rvvaBaseline);
        rvf.Clear();
        FEditor.SaveRVFToStream(rvf, false);
        std::string doc(reinterpret_cast<const char*>(rvf.Memory()), static_cast<size_t>(rvf.Size()));
        (void)size;
        return doc;
    }

    // The style sheet the documents refer to, as a book stores it: RVF of one " " with the styles.
    std::string StyleSheet() {
        FEditor.Clear();
        FEditor.AddNLATag(" ", 0, 0, TRVTag());
        const TRVFOptions previous = FEditor.RVFOptions();
        FEditor.SetRVFOptions(previous | TRVFOption::rvfoSaveTextStyles | TRVFOption::rvfoSaveParaStyles);
        TMemoryStream rvf;
        FEditor.SaveRVFToStream(rvf, false);
        FEditor.SetRVFOptions(previous);
        return std::string(reinterpret_cast<const char*>(rvf.Memory()), static_cast<size_t>(rvf.Size()));
    }

private:
    // A noisy picture whose JPEG is about 60 KB.
    std::unique_ptr<TGraphic> Picture(std::mt19937& rng) {
        if (!FJpeg) {
            const uint32_t seed = static_cast<uint32_t>(rng());
            auto bitmap = TBitmap::FromPixels(220, 220, [seed](int32_t x, int32_t y) {
                uint32_t h = seed ^ (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
                h = h * 2654435761u;
                return TColor(h & 0xFFFFFF);
            });
            FJpeg = ConvertToJPEG(*bitmap, 90);
            if (!FJpeg) Fail("no JPEG encoder");
        }
        return FJpeg->Clone();
    }

    TRVStyle FStyle;
    ZIdodUvezEdit FEditor;
    TFontInfo FFont;
    TParaInfo FPara;
    std::unique_ptr<TGraphic> FJpeg;
};

// sheet, when given, receives the style sheet the parts refer to.
inline std::vector<Item> MakeItems(int32_t count, std::string* sheet = nullptr) {
    std::mt19937 rng(20261214u);
    TDocumentMaker maker;
    // A pool of documents per size band keeps generating fast; rows pick from it at random.
    std::vector<std::string> pool;
    for (int i = 0; i < 64; ++i) pool.push_back(maker.Text(rng, 1024 + static_cast<size_t>(i) * 7 * 1024 / 63));
    std::vector<std::string> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(maker.WithPicture(rng, 60 * 1024));
    std::vector<Item> items;
    for (const testing::BookRecipe& r : testing::MakeBookTree(count, 20261214u, 256)) {
        Item it{r.ID, r.ParentID, r.ItemType, r.Mark, r.Level, r.SortCode, r.Name, {}};
        it.Parts[0] = pool[rng() % pool.size()];
        if (it.ItemType == 1) {
            for (int k = 1; k < 4; ++k) it.Parts[k] = pool[rng() % pool.size()];
            if (rng() % 50 == 0) it.Parts[0] = pictures[rng() % pictures.size()];
        }
        items.push_back(std::move(it));
    }
    if (sheet) *sheet = maker.StyleSheet();
    return items;
}

} // namespace brimlow::bookbench

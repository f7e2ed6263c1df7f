// Round trip over generated documents: writing, reading and writing again gives the same bytes in both
// forms, and the text form reads into the same document as the binary form.
#include <gtest/gtest.h>

#include "RVFTestSupport.h"
#include "platform/core/Random.h"
#include "richtext/model/RVUni.h"

namespace brimlow::test {
namespace {

constexpr TRVFOptions kStoreAll{TRVFOption::rvfoSaveTextStyles, TRVFOption::rvfoSaveParaStyles,
                                TRVFOption::rvfoSaveDocProperties, TRVFOption::rvfoLoadDocProperties,
                                TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody};

class Generator {
public:
    explicit Generator(uint32_t seed) : R(seed) {}

    void Fill(RVFDoc& d) {
        d.Doc.SetOptions(d.Doc.GetOptions() | TRVOption::rvoTagsArePChars);
        Styles(d.Style);
        const int items = 1 + R.Next(40);
        for (int i = 0; i < items; ++i) AddItem(d, i);
        if (R.Next(3) == 0) d.Doc.AddNamedCheckpointExTag(Text(4), R.Next(2) == 1, Tag());
        for (int i = R.Next(3); i > 0; --i) d.Doc.GetDocProperties()->push_back(Text(10));
    }

private:
    String Text(int maxLength) {
        static const char16_t kChars[] = u"abc xyzЖжё\"'=\r\n\t\u2029\u00e9\u20ac01";
        String s;
        for (int n = R.Next(maxLength + 1); n > 0; --n) s.push_back(kChars[R.Next(std::size(kChars) - 1)]);
        return s;
    }
    TRVTag Tag() {
        switch (R.Next(4)) {
        case 0: return TRVTag::FromString(u"t" + Text(6)); // an empty string tag is stored as no tag
        case 1: return TRVTag::FromString(u"0");
        default: return TRVTag();
        }
    }
    void Styles(TRVStyle& style) {
        TFontInfos& fonts = style.TextStyles();
        for (int i = R.Next(4); i > 0; --i) {
            TFontInfo& f = fonts.Add();
            f.SetStyleName(Text(8));
            f.SetSize(6 + R.Next(30));
            f.SetColor(R.Next(2) ? clBlue : TColor(R.Next(0x1000000)));
            f.SetStyle(TFontStyles::fromBits(static_cast<uint64_t>(R.Next(16))));
            f.SetUnicode(R.Next(3) != 0);
            if (!f.Unicode()) f.SetCharset(204); // Cyrillic: code page 1251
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
    void AddItem(RVFDoc& d, int index) {
        const int styles = d.Style.TextStyles().Count(), paras = d.Style.ParaStyles().Count();
        const int styleNo = R.Next(styles);
        const int paraNo = index > 0 && R.Next(3) == 0 ? -1 : R.Next(paras);
        const TFontInfo& font = d.Style.TextStyles()[styleNo];
        if (font.Unicode()) {
            d.Doc.AddNLTag(Text(12), styleNo, paraNo, Tag());
        } else {
            // 8-bit text of characters the code page has (NUL comes back as "?", by design).
            d.Doc.AddNLRTag(UnicodeToAnsiText(1251, StringToRawUnicode(Text(12))), styleNo, paraNo, Tag());
        }
        TCustomRVItemInfo* item = d.Doc.GetItem(d.Doc.ItemCount() - 1);
        if (R.Next(5) == 0) item->SetHint(Text(6));
        if (index > 0 && !item->SameAsPrev() && R.Next(4) == 0) { // a new line in the same paragraph
            item->SetBR(true);
            item->ParaNo = d.Doc.GetItem(d.Doc.ItemCount() - 2)->ParaNo;
        }
        if (R.Next(6) == 0) d.Doc.SetCheckpointInfo(d.Doc.ItemCount() - 1, Tag(), Text(5), R.Next(2) == 1);
    }

    RandomSource R;
};

std::string Saved(RVFDoc& d, bool binary) {
    TRVFOptions options = kStoreAll;
    if (binary) options.Include(TRVFOption::rvfoSaveBinary);
    d.Doc.SetRVFOptions(options);
    bool ok = false;
    std::string bytes = d.Save(&ok);
    EXPECT_TRUE(ok);
    return bytes;
}

TEST(RVFRoundTrip, GeneratedDocumentsAreStableInBothForms) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RVFDoc original;
        Generator(seed).Fill(original);
        std::string binaryRead;
        for (bool binary : {false, true}) {
            const std::string first = Saved(original, binary);
            RVFDoc read(kStoreAll);
            read.Doc.SetOptions(original.Doc.GetOptions());
            ASSERT_TRUE(read.Load(first)) << "seed " << seed << (binary ? " binary" : " text");
            EXPECT_EQ(Saved(read, binary), first) << "seed " << seed << (binary ? " binary" : " text");
            // The same document whichever form it was read from.
            const std::string asBinary = Saved(read, true);
            if (binary) EXPECT_EQ(asBinary, binaryRead) << "seed " << seed;
            else binaryRead = asBinary;
        }
    }
}

} // namespace
} // namespace brimlow::test

// An editor without Qt for the edit tests: a root document on a small style sheet, laid out by the fake
// measurer, with counters of the editor's events and the document's beeps, and the document as text RVF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Stream.h"
#include "richtext/controls/core/edit/RVEditor.h"
#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "testing/FakeTextMeasurer.h"

namespace brimlow::testing {

class TBeepCountingDoc : public TRVRootData {
public:
    using TRVRootData::TRVRootData;
    int Beeps = 0;
    void DoBeep() override { ++Beeps; }
};

// Text style 0 (Arial 10, Unicode) only; paragraph styles 0 and 1 (centred). Tags are strings.
struct TEditFixture {
    TRVStyle Style;
    TBeepCountingDoc Doc{&Style};
    TFakeTextMeasurer Measurer;
    TRVFormatter Formatter{Doc, Measurer};
    TRVSelection Selection;
    std::unique_ptr<TRVEditor> Ed;
    int Changes = 0;

    TEditFixture() {
        Style.ResetTextStyles();
        while (Style.TextStyles().Count() > 1) Style.DeleteTextStyle(Style.TextStyles().Count() - 1);
        Style.ResetParaStyles();
        Doc.SetOptions(Doc.GetOptions() | TRVOption::rvoTagsArePChars);
        Doc.SetRVFOptions({TRVFOption::rvfoSavePicturesBody});
        Ed = std::make_unique<TRVEditor>(Doc, &Formatter, Selection);
        Ed->OnChange = [this] { ++Changes; };
    }

    // The document is laid out 400 pixels wide (edits then lay out what they touch).
    void Format() { Formatter.Format(400); }
    // The document changed outside the editor (as after loading).
    void Loaded() {
        Ed->DocumentReplaced();
        if (Formatter.IsFormatted()) Formatter.Format(400);
    }
    // The document as text RVF without styles.
    std::string RVF() {
        TMemoryStream s;
        Doc.SaveRVFToStream(s, false, clNone, nullptr, nullptr);
        return std::string(s.View());
    }
    // Bold added to the selected text (the actions' way: equal style found or added).
    void Bold() {
        Ed->ApplyTextStyleChange([](TFontInfo& f) { f.SetStyle(f.Style() | TFontStyle::fsBold); });
    }
};

// A 24-bit BMP of width x height (rows padded to 4 bytes), white.
inline std::string BmpBytes(int width, int height) {
    const int row = (width * 3 + 3) / 4 * 4;
    const int data = row * height, size = 54 + data;
    std::string b;
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    b += "BM";
    le(static_cast<uint32_t>(size), 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(static_cast<uint32_t>(width), 4);
    le(static_cast<uint32_t>(height), 4);
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(static_cast<uint32_t>(data), 4);
    for (int i = 0; i < 4; ++i) le(0, 4); // resolution and palette counts
    b.append(static_cast<size_t>(data), '\xFF');
    return b;
}

} // namespace brimlow::testing

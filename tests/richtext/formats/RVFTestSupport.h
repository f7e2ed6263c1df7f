// Helpers of the RVF tests: bytes from a list, a document with its own style sheet, saving and loading.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/core/Stream.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

namespace brimlow::test {

inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// A root document with a style sheet of its own (text styles Unicode, as the program's are).
struct RVFDoc {
    TRVStyle Style;
    TRVRootData Doc{&Style};

    explicit RVFDoc(TRVFOptions options = {}) { Doc.SetRVFOptions(options); }

    // The document saved; ok receives the answer.
    std::string Save(bool* ok = nullptr) {
        TMemoryStream s;
        const bool saved = Doc.SaveRVFToStream(s, false, clNone, nullptr, nullptr);
        if (ok) *ok = saved;
        return std::string(s.View());
    }
    bool Load(std::string_view bytes) {
        TReadOnlyMemoryStream s(bytes);
        TColor color = clNone;
        return Doc.LoadRVFFromStream(s, color, nullptr, nullptr);
    }
    bool Insert(std::string_view bytes, int index) {
        TReadOnlyMemoryStream s(bytes);
        TColor color = clNone;
        return Doc.InsertRVFFromStream(s, index, color, nullptr, nullptr, false);
    }
    TRVFWarnings Warnings() const { return Doc.GetRVFWarnings(); }
};

inline constexpr TRVFOptions kBinary{TRVFOption::rvfoSaveBinary};

} // namespace brimlow::test

// Fuzz target: the input is an older-format book file. The header is read, then every item the count
// announces (at most a bound) with the conversions of its parts done on a document model: plain text
// into paragraphs, RTF read with styles added, RVF inserted with its styles mapped, each written again as
// RVF; versions 5 and 6 read the rest as the style sheet. Read errors and the header's refusals are the
// normal way to refuse a file; crashes, sanitizer reports, hangs, huge allocations and an item that
// reads past the input are findings.
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/BookItem.h"
#include "platform/core/CodePage.h"
#include "platform/core/Stream.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/RVItemRegistry.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"

using namespace brimlow;

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// Items read from one input, far above what a seed holds.
constexpr int32_t kMaxItems = 2000;

class TModelConverter final : public IBookItemConverter {
public:
    TModelConverter() {
        FStyle.ResetTextStyles();
        FStyle.ResetParaStyles();
        FDoc.SetOptions(FDoc.GetOptions() | TRVOption::rvoTagsArePChars);
        FDoc.SetRVFOptions(TRVFOptions{TRVFOption::rvfoSavePicturesBody, TRVFOption::rvfoSaveControlsBody,
                                       TRVFOption::rvfoIgnoreUnknownPicFmt, TRVFOption::rvfoIgnoreUnknownCtrls,
                                       TRVFOption::rvfoConvUnknownStylesToZero, TRVFOption::rvfoConvLargeImageIdxToZero,
                                       TRVFOption::rvfoSaveBinary});
        TRVRTFReaderProperties& rtf = *FDoc.GetRTFReadProperties();
        rtf.SetTextStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
        rtf.SetParaStyleMode(TRVReaderStyleMode::rvrsAddIfNeeded);
    }
    TPartConversion TextToRVF(TItemPart, StringView text, TMemoryStream& stream) override {
        FDoc.Clear();
        FDoc.AddNL(text, 0, 0);
        return Save(stream) ? TPartConversion::pcWhole : TPartConversion::pcLostPictures;
    }
    TPartConversion RTFToRVF(TMemoryStream& stream) override {
        FDoc.Clear();
        stream.SetPosition(0);
        const bool whole = FDoc.LoadRTFFromStream(stream) == TRVRTFErrorCode::rtf_ec_OK;
        return Save(stream) && whole ? TPartConversion::pcWhole : TPartConversion::pcPartialRTF;
    }
    TPartConversion NormaliseRVF(TMemoryStream& stream) override {
        FDoc.Clear();
        bool read = true;
        if (stream.Size() > 0) {
            stream.SetPosition(0);
            TColor color = clNone;
            read = FDoc.InsertRVFFromStream(stream, 0, color, nullptr, nullptr, false);
        }
        return Save(stream) && read ? TPartConversion::pcWhole : TPartConversion::pcLostPictures;
    }
    void ReadStyleSheet(TStream& stream) {
        TColor color = clNone;
        (void)FDoc.LoadRVFFromStream(stream, color, nullptr, nullptr);
    }

private:
    bool Save(TMemoryStream& stream) {
        stream.Clear();
        return FDoc.SaveRVFToStream(stream, false, clNone, nullptr, nullptr);
    }
    TRVStyle FStyle;
    TRVRootData FDoc{&FStyle};
};

std::string Item(uint8_t type, int32_t id, int32_t parent, const std::string& name, const std::string& part) {
    auto le32 = [](int32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return s;
    };
    std::string s(1, static_cast<char>(type));
    s += le32(id) + le32(parent) + le32(static_cast<int32_t>(name.size())) + name;
    s += le32(static_cast<int32_t>(part.size())) + part;
    for (int k = 0; k < 3; ++k) s += le32(0);
    return s + std::string("\x02\0\0\0\0\0\0\0", 8);
}

std::string Book(int version, int32_t count, const std::string& items) {
    std::string s = "TRAVOSK";
    s += static_cast<char>(version);
    s += '\0';
    for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xFF);
    return s + items;
}

} // namespace

namespace brimlow::fuzz {
std::vector<std::string> SeedInputs() {
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 \\'c1\\'ee\\'f0\\'f9 {\\b x}\\par}";
    std::vector<std::string> seeds;
    seeds.push_back(Book(1, 2, Item(0, 1, 0, "\xd1\xf3\xef\xfb", "") + Item(1, 2, 1, "r", "line one\r\nline two")));
    seeds.push_back(Book(2, 1, Item(1, 70000, 0, "rtf", rtf)));
    seeds.push_back(Book(3, 1, Item(1, 5, 0, "rvf", "-8 1 3\r\n0 1 0 0 0 0\r\nabc\r\n")));
    seeds.push_back(Book(6, 1, Item(1, 5, 0, "rvf", "")) + "-8 1 3\r\n0 1 0 0 0 0\r\n \r\n");
    return seeds;
}
} // namespace brimlow::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterRVItemTypes(), true);
    (void)registered;
    TReadOnlyMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
    TModelConverter converter;
    TBookItem item;
    try {
        const int version = ReadOldBookVersion(stream);
        const int32_t count = ReadOldBookCount(stream);
        for (int32_t i = 0; i < count && i < kMaxItems && stream.Position() < stream.Size(); ++i) {
            const int64_t before = stream.Position();
            item.LoadFromStream(stream, version, converter);
            if (stream.Position() <= before || stream.Position() > stream.Size()) Finding("an item read nothing or past the end");
            (void)AnsiToString(item.Name);
            (void)item.MarkValue();
        }
        if (version >= 5 && stream.Position() < stream.Size()) converter.ReadStyleSheet(stream);
    } catch (const Exception&) { // read errors, refused headers
    }
    return 0;
}

// Fields of the RTF reader: the arguments of field instructions, linked pictures (INCLUDEPICTURE,
// IMPORT), symbols (SYMBOL) and sequence fields (SEQ).
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/core/Files.h"
#include "platform/core/MathUtil.h"
#include "platform/graphics/GraphicRegistry.h"
#include "richtext/formats/RVHTMLHelpers.h"
#include "richtext/formats/RVRTF.h"

namespace brimlow {

void RVRTFNotifyGraphic(TGraphic& graphic);

namespace {

using EC = TRVRTFErrorCode;
// Size limit passed on when a linked file is read: 32 * 2^20 = 33,554,432.
constexpr int64_t kMaxLinkedPictureSize = int64_t(32) << 20;

// ASCII case is ignored, so "seq" matches "SEQ". The length test keeps a shorter text from being
// compared at all.
bool StartsWithText(StringView s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && AsciiSameText(s.substr(0, prefix.size()), prefix);
}

// A character code of a SYMBOL field: decimal digits, or "0x" (either case) and hexadecimal digits.
std::optional<int64_t> SymbolCode(StringView text) {
    // "183" gives 183 and "0xF0B7" gives 61623. A sign, a blank or any other stray character makes
    // the whole code invalid; the range of the result is left to the caller.
    int base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Eight digits at most keep the sum well inside int64: the largest is 0xFFFFFFFF.
    if (text.empty() || text.size() > 8) return std::nullopt;
    int64_t code = 0;
    for (const char16_t c : text) {
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        code = code * base + digit;
    }
    return code;
}

// Works in one pass from left to right and does not look again at replaced text, so four
// backslashes halved by pairs become two. The search text must not be empty, or the position would
// never advance.
void ReplaceAll(String& s, StringView from, StringView to) {
    String out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = s.find(from, pos);
        if (hit == String::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, String::npos);
    s = std::move(out);
}

} // namespace

// Field arguments -----------------------------------------------------------------------------------------

void TRVRTFReader::GetFieldCommandValueEx(StringView code, int& start, String& value, bool allowBackslash, int& length) {
    // The argument is the first character after a space that is neither a space nor a backslash,
    // and what follows it up to its end. For SEQ Figure \* ARABIC this gives start 5, length 6 and
    // value "Figure". When nothing is found, start stays 0, which callers test.
    value.clear();
    start = 0;
    length = 0;
    const size_t n = code.size();
    if (n < 2) return;
    size_t first = String::npos; // 0-based
    // The loop starts at the second character, so a backslash in the first one has to be noted
    // here.
    bool backslashBefore = code[0] == u'\\';
    for (size_t i = 1; i < n; ++i) {
        if (code[i] != u' ' && code[i] != u'\\' && code[i - 1] == u' ') {
            first = i;
            break;
        }
        if (code[i] == u'\\') backslashBefore = true;
    }
    if (first == String::npos || (!allowBackslash && backslashBefore)) return;
    size_t end = n; // exclusive
    // A quote ends the argument only when a space follows it, so quotes inside a name are kept. A
    // closing quote at the very end of the code has no space after it and is covered by the
    // default end.
    if (code[first] == u'"') {
        for (size_t j = first + 1; j + 1 < n; ++j) {
            if (code[j] == u'"' && code[j + 1] == u' ') {
                end = j + 1;
                break;
            }
        }
    } else {
        const size_t space = code.find(u' ', first);
        if (space != StringView::npos) end = space;
    }
    start = static_cast<int>(first + 1);
    // The length counts the quotes, so a caller can cut the whole argument out of the code, while
    // value loses them below. "a b.png" in quotes has length 9 and a value of 7 characters.
    length = static_cast<int>(end - first);
    value = String(code.substr(first, end - first));
    if (value.size() >= 2 && value[0] == u'"') value = value.substr(1, value.size() - 2);
}

String TRVRTFReader::GetFieldCommandValue(StringView code) {
    int start = 0, length = 0;
    String value;
    GetFieldCommandValueEx(code, start, value, true, length);
    return value;
}

// Linked pictures --------------------------------------------------------------------------------------------

namespace {

// A linked picture: from the import hook, else from a file beneath the base folder.
std::unique_ptr<TGraphic> LoadLinkedPicture(const TRVRTFReader& reader, StringView path, StringView relative,
                                            bool& invalid) {
    invalid = false;
    std::unique_ptr<TGraphic> graphic;
    // The hook is asked first and gets the full path; a graphic from it, even one marked invalid,
    // means no file is opened.
    if (reader.OnImportPicture) reader.OnImportPicture(path, graphic, invalid);
    // An empty relative name is the caller's way of saying that this picture may come from the
    // hook alone.
    if (graphic || reader.BasePath.empty() || relative.empty()) return graphic;
    String rel(relative);
    std::replace(rel.begin(), rel.end(), u'\\', u'/');
    const std::optional<std::string> bytes = ReadFileBeneath(reader.BasePath, rel, kMaxLinkedPictureSize);
    if (!bytes) return nullptr;
    // The graphic's class is chosen from the bytes of the file, not from its name.
    graphic = CreateGraphicForContent(*bytes);
    if (!graphic) return nullptr;
    // Data that fails to load counts as no picture, which lets the caller go on to the decoded
    // name.
    try {
        graphic->LoadFromBytes(*bytes);
    } catch (const Exception&) {
        return nullptr;
    }
    return graphic;
}

} // namespace

void TRVRTFReader::TryLinkedPicture(const TRVRTFReaderState& closing) {
    (void)closing;
    // Resolves the file name, tries it as written and then percent-decoded, and reports the
    // graphic at the current position. No error code comes back: a field of another kind or a
    // missing file simply leaves the reader to go on with the field's result.
    if (!OnNewPicture) return;
    try {
        String s = Trim(FState.FFieldCode);
        if (s.empty()) return;
        if (s[0] == u'\\') s.erase(0, 1);
        if (!StartsWithText(s, u"INCLUDEPICTURE") && !StartsWithText(s, u"IMPORT")) return;
        String file = GetFieldCommandValue(s);
        if (file.empty()) return;
        // Field codes double their backslashes: pics\\a.png in the code means pics\a.png.
        ReplaceAll(file, u"\\\\", u"\\");
        // Keeps the joined path from having two separators in a row when both the base folder and
        // the name supply one.
        const bool baseEndsWithSeparator =
            !BasePath.empty() && (BasePath.back() == u'\\' || BasePath.back() == u'/');
        if (baseEndsWithSeparator && (file[0] == u'\\' || file[0] == u'/')) file.erase(0, 1);
        // A colon marks a drive or a URL, so such a name is used without the base folder.
        const bool relative = file.find(u':') == String::npos;
        const String path = relative ? BasePath + file : file;
        // Only a relative name beneath the base folder is ever opened.
        const String openable = relative && file[0] != u'\\' && file[0] != u'/' ? file : String();
        bool invalid = false;
        std::unique_ptr<TGraphic> graphic = LoadLinkedPicture(*this, path, openable, invalid);
        // A name like my%20pic.png may stand for "my pic.png". The second try is made only when
        // decoding changes the path, and its result replaces the first only if it yields a
        // graphic; otherwise a placeholder from the first try is kept.
        if (!graphic || invalid) {
            const String decodedPath = DecodePercentEscapes(path, false);
            if (decodedPath != path) {
                bool decodedInvalid = false;
                std::unique_ptr<TGraphic> second =
                    LoadLinkedPicture(*this, decodedPath, openable.empty() ? String() : DecodePercentEscapes(openable, false),
                                      decodedInvalid);
                if (second) {
                    graphic = std::move(second);
                    invalid = decodedInvalid;
                }
            }
        }
        if (!graphic) return;
        // A placeholder is not reported now but held until EndField.
        if (invalid) {
            FInvalidFieldPicture = std::move(graphic);
            return;
        }
        // Table nesting and paragraph properties must be up to date before the event, since the
        // handler places the picture by them.
        CheckTableNesting(true);
        FinalizePara();
        // Has to come before the event, because a handler that inserts the picture moves the
        // graphic out.
        RVRTFNotifyGraphic(*graphic);
        // The builder sees the field code of the group around the field (a HYPERLINK around it).
        const String ownCode = FState.FFieldCode;
        if (FSaveList.size() >= 2) FState.FFieldCode = FSaveList[FSaveList.size() - 2].FFieldCode;
        bool inserted = false;
        // The field code is swapped only for the duration of the call, so it is put back on the
        // throwing path as well.
        try {
            OnNewPicture(nullptr, graphic, FPosition, path, inserted);
        } catch (...) {
            FState.FFieldCode = ownCode;
            throw;
        }
        FState.FFieldCode = ownCode;
        FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
        FFieldPictureIncluded = true;
    } catch (const Exception&) {
        // a linked picture that fails is left out
    }
}

// Symbols --------------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::TrySymbol() {
    // For SYMBOL 183 \f "Symbol" \s 10 the code is 183, the font Symbol and the size 10. The
    // reader's state is not touched until all arguments have been read, so each early return
    // leaves the field's result text to be shown.
    const String s = Trim(FState.FFieldCode);
    if (!StartsWithText(s, u"SYMBOL")) return EC::rtf_ec_OK;
    // Skips the six letters of SYMBOL and the one separator after them.
    const String rest = s.size() > 7 ? s.substr(7) : String();
    const size_t space = rest.find(u' ');
    // The code is decimal, or hexadecimal after "0x"; a field with any other code is left as it is
    // (its result text stays).
    const std::optional<int64_t> parsed = SymbolCode(Trim(rest.substr(0, space)));
    if (!parsed) return EC::rtf_ec_OK;
    const int64_t code = *parsed;
    String fontName;
    const size_t f = rest.find(u"\\f");
    if (f != String::npos) {
        // The font name is accepted only as one space and then a quoted name; any other form
        // leaves the field alone.
        const size_t open = f + 3;
        if (open >= rest.size() || rest[open] != u'"') return EC::rtf_ec_OK;
        const size_t close = rest.find(u'"', open + 1);
        if (close == String::npos) return EC::rtf_ec_OK;
        fontName = rest.substr(open + 1, close - open - 1);
    }
    int32_t size = 0;
    const size_t sz = rest.find(u"\\s");
    if (sz != String::npos && sz + 3 <= rest.size()) {
        String sizeText = rest.substr(sz + 3);
        sizeText = sizeText.substr(0, sizeText.find(u' '));
        const std::optional<double> value = TryStrToFloat(sizeText);
        // The inner clamp bounds the value before it is rounded to an integer, and the outer one
        // keeps the size in 1..1638. Halves go to the even number: 10.5 gives 10, 11.5 gives 12,
        // and 0.2 is raised to 1. Text that is not a number leaves size at 0, which keeps the
        // current size.
        if (value && std::isfinite(*value))
            size = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(std::clamp(*value, -1.0e6, 1.0e6)), 1, 1638));
    }
    // The character must fit one UTF-16 unit and must not be 0.
    if (code <= 0 || code > 0xFFFF) return EC::rtf_ec_OK;
    TRVRTFCharProperties& chars = FState.MutableCharProps();
    const int32_t savedSize = chars.Size;
    chars.FontName = fontName;
    if (size > 0) chars.Size = size;
    // The field instruction is still the current destination here; the switch makes the character
    // go out as normal text.
    const TRTFrds savedRds = FState.rds;
    FState.rds = TRTFrds::rdsNorm;
    EC ec = EC::rtf_ec_OK;
    // Codes below 256 go through the 8-bit text path, larger ones are already UTF-16 units.
    if (code < 256) {
        ec = FlushRTFText(static_cast<int>(code), false, false);
    } else {
        ec = OutputWideChar(static_cast<char16_t>(code));
    }
    // Pushes the character out while the symbol's font and size are still set; after the restore
    // below it would be reported with the surrounding text's properties.
    if (ec == EC::rtf_ec_OK) ec = FlushRTFText(-1, false, false);
    FState.rds = savedRds;
    // The field's result shows the same character: it is skipped.
    FState.FFieldInserted = true;
    // Reached on failure too, so an error does not leave the symbol's font or size behind.
    chars.Size = savedSize;
    chars.FontName.clear();
    return ec;
}

// Sequence fields ---------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::TrySequence() {
    // For SEQ Figure \* ROMAN \r 5 the handler gets the name Figure, upper-case Roman numbering,
    // reset true and start 5.
    String s = Trim(FState.FFieldCode);
    if (!StartsWithText(s, u"SEQ")) return EC::rtf_ec_OK;
    int start = 0, length = 0;
    String name;
    GetFieldCommandValueEx(s, start, name, true, length);
    // The name is cut out first, while start still counts from the beginning of the code, so that
    // the switch searches below do not look inside it.
    if (start > 0) s.erase(static_cast<size_t>(start - 1), static_cast<size_t>(length));
    s.erase(0, std::min<size_t>(3, s.size()));
    // The two arrays run in parallel, and the comparison is case-sensitive because the case of the
    // word selects the case of the numbering.
    static constexpr std::u16string_view kTypes[] = {u"alphabetic", u"ALPHABETIC", u"roman", u"ROMAN"};
    static constexpr TRVRTFSeqType kSeqTypes[] = {TRVRTFSeqType::rtf_seqLowerAlpha, TRVRTFSeqType::rtf_seqUpperAlpha,
                                                  TRVRTFSeqType::rtf_seqLowerRoman, TRVRTFSeqType::rtf_seqUpperRoman};
    TRVRTFSeqType type = TRVRTFSeqType::rtf_seqDecimal;
    bool typed = false;
    // The form with a space after \* is tried for all the types before the form without one. A
    // format not in the list, such as ARABIC, stays decimal.
    for (std::u16string_view prefix : {std::u16string_view(u"\\* "), std::u16string_view(u"\\*")}) {
        for (size_t i = 0; i < 4 && !typed; ++i) {
            if (s.find(String(prefix) + String(kTypes[i])) != String::npos) {
                type = kSeqTypes[i];
                typed = true;
            }
        }
        if (typed) break;
    }
    bool reset = false;
    int32_t startFrom = 1;
    const size_t r = s.find(u"\\r ");
    // Without a digit right after the switch there is no reset and startFrom stays 1.
    if (r != String::npos && r + 3 < s.size() && s[r + 3] >= u'0' && s[r + 3] <= u'9') {
        reset = true;
        int64_t v = 0;
        // Capping at each digit keeps the product from overflowing however many digits follow:
        // 9999999999 ends as 2147483647.
        for (size_t i = r + 3; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - u'0'), INT32_MAX);
        startFrom = static_cast<int32_t>(v);
    }
    // With no handler FFieldInserted stays unset, so the number in the field's result is kept as
    // text.
    if (!OnNewSeq) return EC::rtf_ec_OK;
    FinalizePara();
    // A handler that throws yields rtf_ec_Aborted, and the position and the inserted flag are then
    // left unchanged.
    const EC ec = CallHandler([&] { OnNewSeq(FPosition, name, type, reset, startFrom); });
    if (ec != EC::rtf_ec_OK) return ec;
    FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
    FState.FFieldInserted = true;
    return EC::rtf_ec_OK;
}

// Each of the three checks the field's keyword itself, and the keywords exclude one another, so at
// most one acts. A picture's failure is swallowed inside its method, while an error from a symbol
// or sequence is passed up.
TRVRTFErrorCode TRVRTFReader::EndFieldInstruction(const TRVRTFReaderState& closing) {
    TryLinkedPicture(closing);
    EC ec = TrySymbol();
    if (ec != EC::rtf_ec_OK) return ec;
    return TrySequence();
}

TRVRTFErrorCode TRVRTFReader::EndField() {
    // Reports the placeholder that TryLinkedPicture held back, now that the field's result has
    // been read.
    if (OnNewPicture && FInvalidFieldPicture) {
        EC ec = CheckTableNesting(true);
        if (ec == EC::rtf_ec_OK) ec = ReportInvalidFieldPicture();
        if (ec != EC::rtf_ec_OK) return ec;
    }
    // These three belong to one field and are not restored by its groups closing in the case of
    // the last two, so they are reset here to keep them from reaching the next field.
    FState.FFieldCode.clear();
    FFieldPictureIncluded = false;
    FInvalidFieldPicture.reset();
    return EC::rtf_ec_OK;
}

} // namespace brimlow

// Plain text into items and back. Loading splits the text at line ends (CR LF, LF CR, a lone CR or LF)
// into paragraphs, or into lines of one paragraph; a form feed starts a paragraph with a page break
// where the document allows them; a tab becomes a tab item when the style sheet's SpacesInTab is 0 or
// less (else the adding operations replace it by spaces). Saving writes each item's text with CR LF
// before every item that starts a line, and the endnote texts after the document.
#include <algorithm>
#include <span>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FileStream.h"
#include "platform/core/Files.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVError.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow {

namespace {

constexpr char16_t kCR = 13, kLF = 10, kFF = 12, kTab = 9, kVT = 11;

// FAllowNewPara returns to its value when the adding ends, also when an exception passes.
struct TAllowNewParaGuard {
    bool& Flag;
    bool Saved;
    explicit TAllowNewParaGuard(bool& flag) : Flag(flag), Saved(flag) {}
    ~TAllowNewParaGuard() { Flag = Saved; }
};

bool MakesTabItems(const TRVStyle* style) { return style && style->SpacesInTab() <= 0; }

} // namespace

void TCustomRVData::AddPlainTabItem(int styleNo, int paraNo) {
    auto tab = std::make_unique<TRVTabItemInfo>(this);
    tab->StyleNo = rvsnTab;
    tab->TextStyleNo = styleNo < 0 ? rvsDefStyle : styleNo;
    tab->ParaNo = paraNo;
    AddItemR({}, std::move(tab));
}

// --- 8-bit loading ---------------------------------------------------------------------------------------

bool TCustomRVData::AddTextNLImpl(std::string_view text, int styleNo, int firstParaNo, int otherParaNo,
                                  const TRVTag& tag, bool raw, bool singlePara) {
    TAllowNewParaGuard guard(FAllowNewPara);
    try {
        int paraNo = firstParaNo;
        bool paraStart = firstParaNo >= 0;
        bool pageBreak = false;
        bool firstSegment = true;
        const bool tabItems = MakesTabItems(GetRVStyle());
        const bool pageBreaks = AllowsPageBreaks();
        auto addSegment = [&](std::string_view segment) {
            if (segment.empty() && !paraStart) return;
            const int itemPara = paraStart || pageBreak ? paraNo : -1;
            if (raw) AddNLRTag(TRVRawByteString(segment), styleNo, itemPara, DuplicateTag(tag, TagsArePChars()));
            else AddNLATag(AnsiString(segment), styleNo, itemPara, DuplicateTag(tag, TagsArePChars()));
            paraStart = false;
            if (pageBreak) {
                GetItem(ItemCount() - 1)->SetPageBreakBefore(true);
                pageBreak = false;
            }
            if (singlePara && firstSegment) FAllowNewPara = false;
            firstSegment = false;
        };
        char pending = 0; // the second character of a CR LF / LF CR pair, skipped when it comes next
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (pending) {
                const char awaited = pending;
                pending = 0;
                if (c == awaited) {
                    start = i + 1;
                    continue;
                }
            }
            if (c != '\n' && c != '\r' && c != '\f' && !(c == '\t' && tabItems)) continue;
            addSegment(text.substr(start, i - start));
            start = i + 1;
            if (c == '\t') {
                AddPlainTabItem(styleNo, paraStart ? paraNo : -1);
                paraStart = false;
                continue;
            }
            paraStart = true;
            paraNo = otherParaNo;
            if (c == '\f') pageBreak = pageBreaks;
            else pending = c == '\r' ? '\n' : '\r';
        }
        addSegment(text.substr(start));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TCustomRVData::AddTextNLR(std::string_view text, int styleNo, int firstParaNo, int otherParaNo,
                               const TRVTag& tag) {
    return AddTextNLImpl(text, styleNo, firstParaNo, otherParaNo, tag, true, false);
}

bool TCustomRVData::AddTextNLA(std::string_view text, int styleNo, int firstParaNo, int otherParaNo,
                               const TRVTag& tag) {
    return AddTextNLImpl(text, styleNo, firstParaNo, otherParaNo, tag, false, false);
}

bool TCustomRVData::AddTextBlockNLA(std::string_view text, int styleNo, int paraNo, const TRVTag& tag) {
    return AddTextNLImpl(text, styleNo, paraNo, paraNo, tag, false, true);
}

bool TCustomRVData::LoadTextFromStream(TStream& stream, int styleNo, int paraNo, bool asSingleParagraph) {
    try {
        const int64_t rest = stream.Size() - stream.Position();
        if (rest <= 0) return true;
        AnsiString text(static_cast<size_t>(rest), '\0');
        stream.ReadBuffer(text.data(), rest);
        std::replace(text.begin(), text.end(), '\0', '?');
        return AddTextNLImpl(text, styleNo, paraNo, paraNo, TRVTag(), false, asSingleParagraph);
    } catch (const Exception&) {
        return false;
    }
}

bool TCustomRVData::LoadText(StringView fileName, int styleNo, int paraNo, bool asSingleParagraph) {
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        return LoadTextFromStream(file, styleNo, paraNo, asSingleParagraph);
    } catch (const Exception&) {
        return false;
    }
}

// --- UTF-16 loading --------------------------------------------------------------------------------------

void TCustomRVData::AddTextNLWRaw(std::string_view text, int styleNo, int firstParaNo, int otherParaNo,
                                  bool asSingleParagraph) {
    if (text.size() % 2 != 0) RaiseRVError(errRVUnicode);
    std::u16string units(text.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(text[2 * i]) | static_cast<uint8_t>(text[2 * i + 1]) << 8);
    std::span<char16_t> body(units);
    SkipUnicodeBOM(body);
    if (body.empty()) {
        if (firstParaNo != -1) AddNLR({}, styleNo, firstParaNo);
        return;
    }
    TAllowNewParaGuard guard(FAllowNewPara);
    int paraNo = firstParaNo;
    bool paraStart = firstParaNo >= 0;
    bool pageBreak = false;
    const bool tabItems = MakesTabItems(GetRVStyle());
    const bool pageBreaks = AllowsPageBreaks();
    const StringView all(body.data(), body.size());
    auto addSegment = [&](StringView segment) {
        if (segment.empty() && !paraStart) return;
        const int itemPara = paraStart || pageBreak ? paraNo : -1;
        AddNLWTagRaw(StringToRawUnicode(segment), styleNo, itemPara, TRVTag());
        paraStart = false;
        if (pageBreak) {
            GetItem(ItemCount() - 1)->SetPageBreakBefore(true);
            pageBreak = false;
        }
    };
    char16_t pending = 0;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const char16_t c = all[i];
        if (pending) {
            const char16_t awaited = pending;
            pending = 0;
            if (c == awaited) {
                start = i + 1;
                continue;
            }
        }
        const bool lineEnd = c == kCR || c == kLF;
        const bool lineInPara = c == kVT || c == 0x2028;
        if (!lineEnd && !lineInPara && c != 0x2029 && c != kFF && !(c == kTab && tabItems)) continue;
        const StringView segment = all.substr(start, i - start);
        start = i + 1;
        if (c == kTab) {
            if (!segment.empty()) addSegment(segment);
            AddPlainTabItem(styleNo, paraStart ? paraNo : -1);
            paraStart = false;
            // A tab right after a form feed starts the new page; the text after it continues its line.
            if (pageBreak) {
                GetItem(ItemCount() - 1)->SetPageBreakBefore(true);
                pageBreak = false;
            }
            FAllowNewPara = !asSingleParagraph;
            continue;
        }
        addSegment(segment);
        if (lineEnd) {
            FAllowNewPara = !asSingleParagraph;
            pending = c == kCR ? kLF : kCR;
        } else if (lineInPara) {
            FAllowNewPara = false;
        } else if (c == 0x2029) {
            FAllowNewPara = true;
        } else {
            pageBreak = pageBreaks;
        }
        paraNo = otherParaNo;
        paraStart = true;
    }
    addSegment(all.substr(start));
}

void TCustomRVData::AddTextNLW(StringView text, int styleNo, int firstParaNo, int otherParaNo,
                               bool asSingleParagraph) {
    AddTextNLWRaw(StringToRawUnicode(text), styleNo, firstParaNo, otherParaNo, asSingleParagraph);
}

void TCustomRVData::AddTextNL(StringView text, int styleNo, int firstParaNo, int otherParaNo, const TRVTag&) {
    AddTextNLW(text, styleNo, firstParaNo, otherParaNo, false);
}

bool TCustomRVData::LoadTextFromStreamW(TStream& stream, int styleNo, int paraNo, bool asSingleParagraph) {
    try {
        const int64_t rest = std::max<int64_t>(0, stream.Size() - stream.Position());
        if (rest % 2 != 0) return false;
        AnsiString text(static_cast<size_t>(rest), '\0');
        if (rest > 0) stream.ReadBuffer(text.data(), rest);
        AddTextNLWRaw(text, styleNo, paraNo, paraNo, asSingleParagraph);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TCustomRVData::LoadTextW(StringView fileName, int styleNo, int paraNo, bool asSingleParagraph) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite); // a file that cannot be opened raises
    return LoadTextFromStreamW(file, styleNo, paraNo, asSingleParagraph);
}

// --- Saving ------------------------------------------------------------------------------------------------

bool TCustomRVData::SaveItemToFile(StringView path, TCustomRVData* rvData, int itemNo, TRVSaveFormat saveFormat,
                                   bool unicode, TRVRawByteString& text) {
    TCustomRVData* root = GetAbsoluteRootData();
    return root != this && root ? root->SaveItemToFile(path, rvData, itemNo, saveFormat, unicode, text) : false;
}

String TCustomRVData::SaveComponentToFile(StringView path, TControl* control, TRVSaveFormat saveFormat) {
    TCustomRVData* root = GetAbsoluteRootData();
    return root != this && root ? root->SaveComponentToFile(path, control, saveFormat) : String();
}

bool TCustomRVData::SaveTextToStream(StringView path, TStream& stream, int lineWidth, bool selectionOnly,
                                     bool textOnly, bool unicode, bool unicodeWriteSignature) {
    try {
        if (!selectionOnly) DoBeforeSaving();
        int startNo = 0, startOffs = 0, endNo = 0, endOffs = 0;
        GetSaveRange(GetRVFSaveScope(selectionOnly), startNo, startOffs, endNo, endOffs);
        if (startNo < 0 || startNo > endNo || endNo >= ItemCount()) {
            if (startNo == -1 || startNo > endNo) return true;
            return false;
        }
        const AnsiString lineEnd = unicode ? AnsiString("\r\0\n\0", 4) : AnsiString("\r\n");
        auto write = [&](std::string_view bytes) {
            if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        };
        if (unicode && unicodeWriteSignature) write("\xFF\xFE");
        if (selectionOnly) {
            const int lineStart = FindLineStart(startNo);
            if (lineStart < startNo && GetItem(lineStart)->StyleNo == rvsnListMarker)
                write(ItemPlainText(lineStart, 0, 1, path, lineWidth, textOnly, unicode));
        }
        for (int i = startNo; i <= endNo; ++i) {
            if (i > startNo && !GetItem(i)->SameAsPrev()) write(lineEnd);
            const int from = i == startNo ? startOffs : GetOffsBeforeItem(i);
            const int to = i == endNo ? endOffs : GetOffsAfterItem(i);
            write(ItemPlainText(i, from, to, path, lineWidth, textOnly, unicode));
        }
        if (!selectionOnly && !textOnly && GetFlags().Contains(TRVFlag::rvflRoot)) {
            TRVEndnoteItemInfo* note = GetFirstEndnoteInData(*this);
            if (note) {
                write(lineEnd);
                if (lineWidth >= 3) {
                    const String dashes(static_cast<size_t>(lineWidth / 3), u'-');
                    write(unicode ? StringToRawUnicode(dashes) : AnsiString(dashes.begin(), dashes.end()));
                    write(lineEnd);
                }
                for (bool first = true; note; note = GetNextNoteInData<TRVEndnoteItemInfo>(*this, note), first = false) {
                    if (!first) write(lineEnd);
                    if (!note->Document().SaveTextToStream(path, stream, 0, false, false, unicode, false)) return false;
                }
            }
        }
        return true;
    } catch (const Exception&) {
        return false;
    }
}

AnsiString TCustomRVData::ItemPlainText(int itemNo, int fromOffs, int toOffs, StringView path, int lineWidth,
                                        bool textOnly, bool unicode) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    TRVRawByteString text;
    if (item->IsText()) {
        const int unit = item->IsUnicode() ? 2 : 1;
        const int length = RawTextLength(item->ItemText, item->ItemOptions);
        const int from = std::clamp(fromOffs - 1, 0, length), to = std::clamp(toOffs - 1, from, length);
        text = item->ItemText.substr(static_cast<size_t>(from * unit), static_cast<size_t>((to - from) * unit));
        if (SaveItemToFile(path, this, itemNo, TRVSaveFormat::rvsfText, unicode, text)) return text;
        if (item->IsUnicode() && !unicode) return UnicodeToAnsiText(GetDefaultCodePage(), text);
        if (!item->IsUnicode() && unicode) return AnsiToUnicodeText(GetItemCodePage(itemNo), text);
        return text;
    }
    if (textOnly && !item->GetBoolValue(TRVItemBoolProperty::rvbpAlwaysInText)) return {};
    if (fromOffs >= toOffs) return {};
    if (SaveItemToFile(path, this, itemNo, TRVSaveFormat::rvsfText, unicode, text)) return text;
    const bool canUnicode = unicode && item->GetBoolValue(TRVItemBoolProperty::rvbpCanSaveUnicode);
    text = item->AsText(lineWidth, this, item->ItemText, path, textOnly, canUnicode);
    if (unicode && !canUnicode) return AnsiToUnicodeText(GetDefaultCodePage(), text);
    return text;
}

bool TCustomRVData::SaveText(StringView fileName, int lineWidth, bool unicode) {
    try {
        TFileStream file(fileName, fmCreate);
        return SaveTextToStream(ExtractFilePath(fileName), file, lineWidth, false, false, unicode, unicode);
    } catch (const Exception&) {
        return false;
    }
}

} // namespace brimlow

// Plain text into items and back. Loading splits the text at line ends (CR LF, LF CR, a lone CR or LF)
// into paragraphs, or into lines of one paragraph; a form feed starts a paragraph with a page break
// where the document allows them; a tab becomes a tab item when the style sheet's SpacesInTab is 0 or
// less (else the adding operations replace it by spaces). Saving writes each item's text with CR LF
// before every item that starts a line, and the endnote texts after the document.
#include <algorithm>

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

// Turns plain text into items and items into plain text. Both loaders scan for separators, add the
// segment before each one and carry the state for the next: whether it starts a line, in which
// paragraph style, and whether a page break is due. They also switch FAllowNewPara as they go, and
// a guard puts it back at the end. Saving goes the other way: it settles the range, appends each
// item through AppendItemPlainText to a shared buffer and flushes that to the stream in pieces,
// which must happen before anything else writes to the same stream.
constexpr char16_t kCR = 13, kLF = 10, kFF = 12, kTab = 9, kVT = 11;
// A threshold, not a limit: the buffer is flushed after an append takes it to this size, so one
// long item can make a larger piece.
constexpr size_t kSaveChunk = 256 * 1024;

// FAllowNewPara returns to its value when the adding ends, also when an exception passes.
struct TAllowNewParaGuard {
    bool& Flag;
    bool Saved;
    explicit TAllowNewParaGuard(bool& flag) : Flag(flag), Saved(flag) {}
    ~TAllowNewParaGuard() { Flag = Saved; }
};

// Without a style sheet the answer is false, and tabs stay in the text handed to the adding
// operations.
bool MakesTabItems(const TRVStyle* style) { return style && style->SpacesInTab() <= 0; }

// The rest of a stream's bytes: read in place from a memory stream, else into a buffer of its own.
class TRVStreamBytes {
public:
    explicit TRVStreamBytes(TStream& stream) {
        // A position beyond the end counts as nothing left instead of a negative size.
        const int64_t rest = std::max<int64_t>(0, stream.Size() - stream.Position());
        if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
            // The view points into the stream's own memory, so the stream must outlive this object
            // and not change while the view is in use.
            FView = std::string_view(reinterpret_cast<const char*>(memory->Memory()) + stream.Position(),
                                     static_cast<size_t>(rest));
            // Moves the stream to its end, as reading the bytes would, so callers find the same
            // position with either kind of stream.
            stream.Seek(rest, TSeekOrigin::soCurrent);
            return;
        }
        FCopy.resize(static_cast<size_t>(rest));
        if (rest > 0) stream.ReadBuffer(FCopy.data(), rest);
        FView = FCopy;
    }
    std::string_view View() const { return FView; }
    // The bytes as a string of their own, to change.
    AnsiString& MakeCopy() {
        // Bytes already in FCopy are not copied again. The view is then set anew, because the
        // assignment can move the string's buffer.
        if (FView.data() != FCopy.data()) FCopy.assign(FView);
        FView = FCopy;
        return FCopy;
    }

private:
    // FView may point into this string, so code that resizes it must set FView again.
    AnsiString FCopy;
    std::string_view FView;
};

// Appends little-endian UTF-16 text encoded by a single-byte table; false (out unchanged) when there is
// no table or a character is not in it.
bool AppendEncoded(AnsiString& out, std::string_view raw, const uint16_t* table) {
    if (!table) return false;
    const size_t start = out.size();
    // One byte is made room for per UTF-16 unit and filled in place. If a unit is not in the
    // table, cutting back to start removes the partial result, so the caller can try another
    // conversion.
    out.resize(start + raw.size() / 2);
    for (size_t i = 0; i < raw.size() / 2; ++i) {
        // The whole 16-bit unit is the index, so the table needs an entry for each of the 65536
        // values.
        const uint16_t b = table[static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8];
        if (b == kSingleByteUnmapped) {
            out.resize(start);
            return false;
        }
        out[start + i] = static_cast<char>(b);
    }
    return true;
}

// Little-endian UTF-16 unit i of raw bytes.
char16_t UnitAt(std::string_view raw, size_t i) {
    // The casts to uint8_t keep a byte of 128 or more from being extended as a negative char.
    // Bytes 28 20 (hex) give 0x2028. The caller must keep i below half the size.
    return static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
}

} // namespace

void TCustomRVData::AddPlainTabItem(int styleNo, int paraNo) { AddTab(styleNo < 0 ? rvsDefStyle : styleNo, paraNo); }

// --- 8-bit loading ---------------------------------------------------------------------------------------

bool TCustomRVData::AddTextNLImpl(std::string_view text, int styleNo, int firstParaNo, int otherParaNo,
                                  const TRVTag& tag, bool raw, bool singlePara) {
    // Stands outside the try block, so the flag is restored both on a normal return and when an
    // exception is turned into false.
    TAllowNewParaGuard guard(FAllowNewPara);
    try {
        int paraNo = firstParaNo;
        bool paraStart = firstParaNo >= 0;
        bool pageBreak = false;
        bool firstSegment = true;
        const bool tabItems = MakesTabItems(GetRVStyle());
        const bool pageBreaks = AllowsPageBreaks();
        auto addSegment = [&](std::string_view segment) {
            // Empty text is dropped in the middle of a line but kept at a line start, where it
            // stands for an empty line. So "a", CR LF, CR LF, "b" gives three items, the middle
            // one empty.
            if (segment.empty() && !paraStart) return;
            const int itemPara = paraStart || pageBreak ? paraNo : -1;
            // Each item gets a duplicate of the tag, so the caller's tag stays the caller's.
            if (raw) AddNLRTag(TRVRawByteString(segment), styleNo, itemPara, DuplicateTag(tag, TagsArePChars()));
            else AddNLATag(AnsiString(segment), styleNo, itemPara, DuplicateTag(tag, TagsArePChars()));
            paraStart = false;
            if (pageBreak) {
                // The flag can be set just after the adding, when the new item exists as the last
                // one.
                GetItem(ItemCount() - 1)->SetPageBreakBefore(true);
                pageBreak = false;
            }
            // The first segment is added with the flag as the caller left it; from then on it is
            // off, so the rest joins that paragraph as further lines.
            if (singlePara && firstSegment) FAllowNewPara = false;
            firstSegment = false;
        };
        char pending = 0; // the second character of a CR LF / LF CR pair, skipped when it comes next
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // The wait lasts for one character. CR LF is therefore one line end and CR CR two,
            // while CR LF LF is two, since the first LF is used up by the CR.
            if (pending) {
                const char awaited = pending;
                pending = 0;
                if (c == awaited) {
                    // Steps over the second half of the pair, so it does not turn up in the next
                    // segment.
                    start = i + 1;
                    continue;
                }
            }
            if (c != '\n' && c != '\r' && c != '\f' && !(c == '\t' && tabItems)) continue;
            addSegment(text.substr(start, i - start));
            start = i + 1;
            if (c == '\t') {
                // At a line start the tab item itself opens the line; the text after it then gets
                // -1 and continues it.
                AddPlainTabItem(styleNo, paraStart ? paraNo : -1);
                paraStart = false;
                continue;
            }
            paraStart = true;
            paraNo = otherParaNo;
            // Where page breaks are not allowed, a form feed is just another line end. It has no
            // second half to wait for.
            if (c == '\f') pageBreak = pageBreaks;
            else pending = c == '\r' ? '\n' : '\r';
        }
        // The text after the last separator. When the text ends with a line end this segment is
        // empty but at a line start, so an empty last line is added.
        addSegment(text.substr(start));
        return true;
    } catch (const Exception&) {
        // Items added before the exception stay in the document; false does not mean that nothing
        // was loaded.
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
        TRVStreamBytes bytes(stream);
        // An empty stream counts as loaded and adds no item, not even an empty paragraph.
        if (bytes.View().empty()) return true;
        if (bytes.View().find('\0') != std::string_view::npos) {
            // Copied just when there is a zero byte to replace, because the view may be a memory
            // stream's own data, which must stay as it is.
            AnsiString& text = bytes.MakeCopy();
            std::replace(text.begin(), text.end(), '\0', '?');
        }
        return AddTextNLImpl(bytes.View(), styleNo, paraNo, paraNo, TRVTag(), false, asSingleParagraph);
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
    // Half a character cannot be stored, so an odd size raises before the first item is added.
    if (text.size() % 2 != 0) RaiseRVError(errRVUnicode);
    // The text is little-endian UTF-16 as items keep it; a byte-order mark is dropped, and a reversed
    // one turns the rest around first.
    AnsiString swapped;
    // Units are read low byte first, so the bytes FF FE read as 0xFEFF and are in order already.
    // FE FF reads as 0xFFFE and means swapped pairs: FE FF 00 41 becomes 41 00, the letter A.
    if (text.size() >= 2 && UnitAt(text, 0) == 0xFEFF) {
        text.remove_prefix(2);
    } else if (text.size() >= 2 && UnitAt(text, 0) == 0xFFFE) {
        swapped.assign(text.substr(2));
        for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
        // The view now points into swapped, which is why that string is declared outside this
        // block and lives to the end of the method.
        text = swapped;
    }
    if (text.empty()) {
        // Text that is empty, or was just a byte-order mark, still makes an empty item when a
        // paragraph is asked for; with -1 nothing is added.
        if (firstParaNo != -1) AddNLR({}, styleNo, firstParaNo);
        return;
    }
    // There is no catch here, unlike in the 8-bit loader: the guard restores the flag and the
    // exception goes on to the caller.
    TAllowNewParaGuard guard(FAllowNewPara);
    int paraNo = firstParaNo;
    bool paraStart = firstParaNo >= 0;
    bool pageBreak = false;
    const bool tabItems = MakesTabItems(GetRVStyle());
    const bool pageBreaks = AllowsPageBreaks();
    const size_t count = text.size() / 2;
    // Segments are given in units [from, to).
    auto addSegment = [&](size_t from, size_t to) {
        if (from == to && !paraStart) return;
        const int itemPara = paraStart || pageBreak ? paraNo : -1;
        AddNLWTagRaw(TRVRawByteString(text.substr(2 * from, 2 * (to - from))), styleNo, itemPara, TRVTag());
        paraStart = false;
        if (pageBreak) {
            GetItem(ItemCount() - 1)->SetPageBreakBefore(true);
            pageBreak = false;
        }
    };
    char16_t pending = 0;
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const char16_t c = UnitAt(text, i);
        if (pending) {
            const char16_t awaited = pending;
            pending = 0;
            if (c == awaited) {
                start = i + 1;
                continue;
            }
        }
        // CR and LF can form a pair; vertical tab and U+2028 end a line within the paragraph;
        // U+2029 ends the paragraph.
        const bool lineEnd = c == kCR || c == kLF;
        const bool lineInPara = c == kVT || c == 0x2028;
        if (!lineEnd && !lineInPara && c != 0x2029 && c != kFF && !(c == kTab && tabItems)) continue;
        const size_t segmentStart = start;
        start = i + 1;
        if (c == kTab) {
            // Without this test a tab at a line start would get an empty text item before it, and
            // that item would open the line instead of the tab.
            if (segmentStart != i) addSegment(segmentStart, i);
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
        // Added before the flag changes, so a segment goes in under the rule of the separator
        // before it. In "a", vertical tab, "b", CR, "c", the vertical tab turns new paragraphs off
        // for "b" and the CR turns them on again for "c", unless a single paragraph was asked for.
        addSegment(segmentStart, i);
        if (lineEnd) {
            FAllowNewPara = !asSingleParagraph;
            pending = c == kCR ? kLF : kCR;
        } else if (lineInPara) {
            FAllowNewPara = false;
        } else if (c == 0x2029) {
            // Set even when asSingleParagraph is given, so U+2029 is the separator that option
            // does not hold back.
            FAllowNewPara = true;
        } else {
            pageBreak = pageBreaks;
        }
        // The first paragraph style applies up to the first separator that starts a line; tabs do
        // not switch it.
        paraNo = otherParaNo;
        paraStart = true;
    }
    addSegment(start, count);
}

void TCustomRVData::AddTextNLW(StringView text, int styleNo, int firstParaNo, int otherParaNo,
                               bool asSingleParagraph) {
    // The converted string is a temporary that lives until the call returns, long enough for the
    // view passed to it.
    AddTextNLWRaw(StringToRawUnicode(text), styleNo, firstParaNo, otherParaNo, asSingleParagraph);
}

void TCustomRVData::AddTextNL(StringView text, int styleNo, int firstParaNo, int otherParaNo, const TRVTag&) {
    AddTextNLW(text, styleNo, firstParaNo, otherParaNo, false);
}

bool TCustomRVData::LoadTextFromStreamW(TStream& stream, int styleNo, int paraNo, bool asSingleParagraph) {
    try {
        const int64_t rest = std::max<int64_t>(0, stream.Size() - stream.Position());
        // An odd number of bytes is refused before the stream is read, so its position has not
        // moved.
        if (rest % 2 != 0) return false;
        TRVStreamBytes bytes(stream);
        AddTextNLWRaw(bytes.View(), styleNo, paraNo, paraNo, asSingleParagraph);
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
    // Passes the question up to the root document. False means that nobody supplied a text, and
    // AppendItemPlainText then writes the item's own; the root itself ends here, so the call
    // cannot go round in circles.
    TCustomRVData* root = GetAbsoluteRootData();
    return root != this && root ? root->SaveItemToFile(path, rvData, itemNo, saveFormat, unicode, text) : false;
}

String TCustomRVData::SaveComponentToFile(StringView path, TControl* control, TRVSaveFormat saveFormat) {
    // The same route as for items, with an empty string when the root has nothing to offer.
    TCustomRVData* root = GetAbsoluteRootData();
    return root != this && root ? root->SaveComponentToFile(path, control, saveFormat) : String();
}

// The plain text being written, with what converting every item needs.
struct TCustomRVData::TRVPlainTextOut {
    // Collects output until the saving method flushes it; items append here and do not write to
    // the stream themselves.
    AnsiString Bytes;
    TRVRawByteString Scratch;     // working room kept between items
    int DefaultCodePage = 0;
    const uint16_t* EncodeTable = nullptr; // of DefaultCodePage, when it is a single-byte code page
};

bool TCustomRVData::SaveTextToStream(StringView path, TStream& stream, int lineWidth, bool selectionOnly,
                                     bool textOnly, bool unicode, bool unicodeWriteSignature) {
    try {
        if (!selectionOnly) DoBeforeSaving();
        TRVSaveRange range;
        GetSaveRange(GetRVFSaveScope(selectionOnly), range);
        if (range.ChosenItem) {
            // An item with a selection of its own (selected table cells) writes it.
            range.ChosenItem->SaveTextSelection(stream, this, lineWidth, path, textOnly, unicode);
            return true;
        }
        const int startNo = range.StartItemNo, startOffs = range.StartOffs, endNo = range.EndItemNo, endOffs = range.EndOffs;
        // An empty range, with startNo at -1 or past endNo, is a success with nothing written.
        // Other numbers outside the document make the save fail.
        if (startNo < 0 || startNo > endNo || endNo >= ItemCount()) {
            if (startNo == -1 || startNo > endNo) return true;
            return false;
        }
        // The length of 4 is given because the UTF-16 form contains zero bytes, at the first of
        // which a plain literal would be cut.
        const AnsiString lineEnd = unicode ? AnsiString("\r\0\n\0", 4) : AnsiString("\r\n");
        // Output goes out in large pieces: a growing stream then resizes seldom.
        TRVPlainTextOut out;
        out.DefaultCodePage = GetDefaultCodePage();
        if (!unicode) out.EncodeTable = SingleByteEncodeTable(out.DefaultCodePage);
        AnsiString& buffered = out.Bytes;
        buffered.reserve(kSaveChunk);
        auto flush = [&] {
            if (!buffered.empty()) stream.WriteBuffer(buffered.data(), static_cast<int64_t>(buffered.size()));
            buffered.clear();
        };
        auto write = [&](std::string_view bytes) {
            buffered.append(bytes);
            if (buffered.size() >= kSaveChunk) flush();
        };
        auto writeItem = [&](int itemNo, int from, int to) {
            AppendItemPlainText(out, itemNo, from, to, path, lineWidth, textOnly, unicode);
            if (buffered.size() >= kSaveChunk) flush();
        };
        if (unicode && unicodeWriteSignature) write("\xFF\xFE");
        // A selection that starts after the list marker of its line does not include the marker,
        // so it is written first. The test lineStart < startNo keeps a marker inside the range
        // from being written twice.
        if (selectionOnly) {
            const int lineStart = FindLineStart(startNo);
            if (lineStart < startNo && GetItem(lineStart)->StyleNo == rvsnListMarker)
                writeItem(lineStart, 0, 1);
        }
        for (int i = startNo; i <= endNo; ++i) {
            // Line ends go before items, not after them, so the text neither begins nor ends with
            // an extra one. Items A and B on one line and C on the next give A, B, CR LF, C.
            if (i > startNo && !GetItem(i)->SameAsPrev()) write(lineEnd);
            // Just the two outer items can be cut by the range; those between are written from
            // their first to their last offset.
            const int from = i == startNo ? startOffs : GetOffsBeforeItem(i);
            const int to = i == endNo ? endOffs : GetOffsAfterItem(i);
            writeItem(i, from, to);
        }
        // Endnotes are added just for a whole root document saved with more than bare text.
        if (!selectionOnly && !textOnly && GetFlags().Contains(TRVFlag::rvflRoot)) {
            TRVEndnoteItemInfo* note = GetFirstEndnoteInData(*this);
            if (note) {
                write(lineEnd);
                // The separator is a third of the line width, so a width of 80 gives 26 dashes.
                // Below 3 there would be none, and the line is left out.
                if (lineWidth >= 3) {
                    const String dashes(static_cast<size_t>(lineWidth / 3), u'-');
                    write(unicode ? StringToRawUnicode(dashes) : AnsiString(dashes.begin(), dashes.end()));
                    write(lineEnd);
                }
                for (bool first = true; note; note = GetNextNoteInData<TRVEndnoteItemInfo>(*this, note), first = false) {
                    if (!first) write(lineEnd);
                    // The note's document writes straight to the same stream, so what is buffered
                    // must go out first or it would land after the note.
                    flush();
                    // The signature is turned off, as it belongs just at the start of the output.
                    // A note that fails makes the whole save fail.
                    if (!note->Document().SaveTextToStream(path, stream, 0, false, false, unicode, false)) return false;
                }
            }
        }
        // Sends out the remainder, which is smaller than a full piece and so has not been flushed
        // by size.
        flush();
        return true;
    } catch (const Exception&) {
        // Pieces flushed earlier are already in the stream, so false can leave partial output
        // behind.
        return false;
    }
}

void TCustomRVData::AppendItemPlainText(TRVPlainTextOut& out, int itemNo, int fromOffs, int toOffs, StringView path,
                                        int lineWidth, bool textOnly, bool unicode) {
    TCustomRVItemInfo* item = GetItem(itemNo);
    TRVRawByteString& text = out.Scratch;
    // Emptied for each item, because the string is shared between calls.
    text.clear();
    if (item->IsText()) {
        const int unit = item->IsUnicode() ? 2 : 1;
        const int length = RawTextLength(item->ItemText, item->ItemOptions);
        // Offsets count from 1 and are brought into the text, with the end never before the start.
        // For "hello", offsets 2 to 4 become 1 to 3, which is "el"; Unicode text doubles these to
        // bytes 2 to 6.
        const int from = std::clamp(fromOffs - 1, 0, length), to = std::clamp(toOffs - 1, from, length);
        text.assign(item->ItemText, static_cast<size_t>(from * unit), static_cast<size_t>((to - from) * unit));
        // A text supplied from outside is written as it comes, without conversion, so it must
        // already be in the form that unicode asks for.
        if (SaveItemToFile(path, this, itemNo, TRVSaveFormat::rvsfText, unicode, text)) {
            out.Bytes += text;
        } else if (item->IsUnicode() && !unicode) {
            // The table is the quick way. When there is none, or a character is not in it,
            // AppendEncoded has left Bytes unchanged and the general conversion can append the
            // whole text.
            if (!AppendEncoded(out.Bytes, text, out.EncodeTable)) out.Bytes += UnicodeToAnsiText(out.DefaultCodePage, text);
        } else if (!item->IsUnicode() && unicode) {
            // Uses the item's own code page, since the bytes were stored in that one, not the
            // document default.
            out.Bytes += AnsiToUnicodeText(GetItemCodePage(itemNo), text);
        } else {
            out.Bytes += text;
        }
        return;
    }
    TRVRawByteString& bytes = out.Bytes;
    if (textOnly && !item->GetBoolValue(TRVItemBoolProperty::rvbpAlwaysInText)) return;
    // An item that is not text spans offsets 0 to 1, so a range that begins behind it, from 1 to
    // 1, writes nothing.
    if (fromOffs >= toOffs) return;
    if (SaveItemToFile(path, this, itemNo, TRVSaveFormat::rvsfText, unicode, text)) {
        bytes += text;
        return;
    }
    // An item that cannot give Unicode is asked for 8-bit text, which is then converted from the
    // default code page. An item that can is appended as it is.
    const bool canUnicode = unicode && item->GetBoolValue(TRVItemBoolProperty::rvbpCanSaveUnicode);
    const AnsiString own = item->AsText(lineWidth, this, item->ItemText, path, textOnly, canUnicode);
    bytes += unicode && !canUnicode ? AnsiToUnicodeText(out.DefaultCodePage, own) : own;
}

bool TCustomRVData::SaveText(StringView fileName, int lineWidth, bool unicode) {
    try {
        TFileStream file(fileName, fmCreate);
        // The file's folder goes along as the path for whatever items save beside the text.
        // Passing unicode twice means that a UTF-16 file gets a signature and an 8-bit one does
        // not.
        return SaveTextToStream(ExtractFilePath(fileName), file, lineWidth, false, false, unicode, unicode);
    } catch (const Exception&) {
        return false;
    }
}

} // namespace brimlow

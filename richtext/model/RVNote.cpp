/*
 * Implements footnotes, endnotes and the references that repeat a note's number inside its text. A
 * note is a numbered label that owns a small document; its Text is the number, and the document
 * hands that number to the references through GetNoteText. Renumbering therefore sets the label
 * first and refreshes the references after it. In RVF the note text is nested as the last line or
 * binary block of the record, and the same RVF form serves to copy a note and to replace its text.
 */
#include "richtext/model/RVNote.h"

#include <string>

#include "platform/core/CodePage.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReadState.h"
#include "richtext/model/CRVFData.h"
#include "richtext/model/RVClasses.h"
#include "richtext/model/RVEditorHost.h"
#include "richtext/model/RVItemHost.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVStyleUsage.h"

namespace brimlow {

namespace {

constexpr int kNoteFixedLines = 8;
constexpr int kNoteReferenceFixedLines = 5;

// The root is dereferenced without a test, so rvData must belong to a document tree that has one.
TCustomRVData& AbsoluteRootOf(TRVItemHost& rvData) { return *rvData.SubDocumentParent().GetAbsoluteRootData(); }

} // namespace

// --- TRVNoteData ---

String TRVNoteData::GetNoteText() const {
    // The note text in this sense is the number shown by the owning label, not the content of the
    // document. An owner that is not a label gives an empty string.
    if (const auto* owner = dynamic_cast<const TRVLabelItemInfo*>(Owner())) return owner->Text;
    return {};
}

String TRVNoteData::GetNoteTextForPrinting() const {
    // A non-empty printing text takes the place of the label's number; clearing it brings the
    // number back.
    return FNoteTextForPrinting.empty() ? GetNoteText() : FNoteTextForPrinting;
}

// --- TCustomRVNoteItemInfo ---

TCustomRVNoteItemInfo::TCustomRVNoteItemInfo(TRVItemHost* rvData)
    : TRVSeqItemInfo(rvData), FDocument(std::make_unique<TRVNoteData>(this, &AbsoluteRootOf(*rvData))) {}

TCustomRVNoteItemInfo::~TCustomRVNoteItemInfo() = default;

void TCustomRVNoteItemInfo::SetParentRVData(TRVItemHost* value) {
    TRVSeqItemInfo::SetParentRVData(value);
    // Keeps the note document tied to the root of the tree the note now lives in. A null parent
    // leaves the earlier root in place.
    if (value && FDocument) FDocument->SetMainRVData(&AbsoluteRootOf(*value));
}

void TCustomRVNoteItemInfo::CalcDisplayString(const TRVSeqList* list) {
    // Must run first, since RefreshText reads the new Text back through the document. The loop
    // covers only the document's direct items; a reference nested deeper catches up in
    // OnDocWidthChange.
    TRVSeqItemInfo::CalcDisplayString(list);
    // The references inside the note text show the new number.
    for (int i = 0; i < FDocument->ItemCount(); ++i)
        if (auto* ref = dynamic_cast<TRVNoteReferenceItemInfo*>(FDocument->GetItem(i))) ref->RefreshText();
}

void TCustomRVNoteItemInfo::Assign(const TCustomRVItemInfo& source) {
    // The document is copied by writing it to RVF in memory and reading it back, so both notes own
    // separate items. Assigning a note to itself skips this.
    if (const auto* s = dynamic_cast<const TCustomRVNoteItemInfo*>(&source); s && s != this) {
        TRVMemoryStream copy;
        s->FDocument->SaveRVFToStream(copy, false, clNone, nullptr, nullptr);
        copy.SetPosition(0);
        FDocument->Clear();
        TColor color = clNone;
        FDocument->InsertRVFFromStream(copy, 0, color, nullptr, nullptr, false);
    }
    TRVSeqItemInfo::Assign(source);
}

bool TCustomRVNoteItemInfo::GetBoolValue(TRVItemBoolProperty prop) const {
    // A note stays in the line even when its VAlign is left or right, which would make another
    // rect item float.
    if (prop == TRVItemBoolProperty::rvbpFloating) return false;
    return TRVSeqItemInfo::GetBoolValue(prop);
}

void TCustomRVNoteItemInfo::MarkStylesInUse(TRVDeleteUnusedStylesData& data) {
    TRVSeqItemInfo::MarkStylesInUse(data);
    // The styles used inside the note text have to be counted too, or they could be deleted as
    // unused. UpdateStyles walks the same items, so the two must stay in step.
    for (int i = 0; i < FDocument->ItemCount(); ++i) FDocument->GetItem(i)->MarkStylesInUse(data);
}

void TCustomRVNoteItemInfo::UpdateStyles(TRVDeleteUnusedStylesData& data) {
    TRVSeqItemInfo::UpdateStyles(data);
    for (int i = 0; i < FDocument->ItemCount(); ++i) FDocument->GetItem(i)->UpdateStyles(data);
}

TCustomRVData* TCustomRVNoteItemInfo::GetSubRVData(std::unique_ptr<TRVStoreSubRVData>& storeState,
                                                  TRVSubRVDataPos position) {
    storeState.reset();
    // There is a single sub-document, so it is both the first and the last, and another position
    // gives null. No position needs to be remembered, hence the reset of storeState.
    const bool only = position == TRVSubRVDataPos::rvdFirst || position == TRVSubRVDataPos::rvdLast;
    return only ? FDocument.get() : nullptr;
}

// A null stream empties the note and counts as success. A given stream is read from its start,
// wherever it stood. The old text is cleared before reading, so a failed read does not bring it
// back.
bool TCustomRVNoteItemInfo::ReplaceDocument(TStream* stream) {
    FDocument->Clear();
    if (!stream) return true;
    stream->SetPosition(0);
    TColor color = clNone;
    return FDocument->InsertRVFFromStream(*stream, 0, color, nullptr, nullptr, false);
}

AnsiString TCustomRVNoteItemInfo::DocumentToRVF() const {
    const TRVFlags flags = FDocument->GetFlags();
    // The destructor puts the flags back on each way out, including an exception from the save.
    struct Restore {
        TRVNoteData& Doc;
        TRVFlags Flags;
        ~Restore() { Doc.SetFlags(Flags); }
    } restore{*FDocument, flags};
    FDocument->SetFlags(TRVFlags(flags).Exclude(TRVFlag::rvflCanUseCustomPPI).Exclude(TRVFlag::rvflCanProcessGetText));
    TRVMemoryStream rvf;
    FDocument->SaveRVFToStream(rvf, false, clNone, nullptr, nullptr);
    // The length is passed explicitly, because the RVF may hold zero bytes.
    return AnsiString(reinterpret_cast<const char*>(rvf.Memory()), static_cast<size_t>(rvf.Size()));
}

// Replaces the note text through the editor when there is one. A note that is outside a document,
// or whose root has no editor host, is replaced directly.
bool TCustomRVNoteItemInfo::ReplaceDocumentEd(TStream* stream) {
    // The note's own place: the document that holds it and its index there.
    TCustomRVData* holder = ParentRVData() ? &ParentRVData()->SubDocumentParent() : nullptr;
    const int itemNo = holder ? holder->GetItemNo(this) : -1;
    auto* root = holder ? dynamic_cast<TCustomRVFormattedData*>(holder->GetAbsoluteRootData()) : nullptr;
    IRVEditorHost* host = root && itemNo >= 0 ? root->GetEditorHost() : nullptr;
    if (!host) return ReplaceDocument(stream);
    bool ok = true;
    // The host gets one function that returns the current text as RVF and one that does the
    // replacement. The second writes to the local ok, so it must not be called after
    // ChangeNoteDocument returns; if it is not called, the result stays true.
    host->ChangeNoteDocument(*holder, itemNo, [this] { return DocumentToRVF(); }, [&] { ok = ReplaceDocument(stream); });
    return ok;
}

bool TCustomRVNoteItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    // Refusing short records keeps LineCount - 1 at 7 or more, so the line of the note text cannot
    // fall on one of the fixed lines before it.
    if (state.LineCount < kNoteFixedLines) return false;
    return TRVRectItemInfo::ReadRVFHeaderTail(p, state);
}

// Takes one line of the record at a time and picks its meaning from state.LineNo: label fields
// through 3, then Reset, StartFrom and the name, then the extra properties, and the note text at
// the end. Returning false rejects the record.
bool TCustomRVNoteItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    const int lineNo = state.LineNo;
    if (lineNo <= 3) return ReadLabelFieldLine(lineNo, s, state);
    if (lineNo == 4) {
        // Only "0" means no reset; other content, an empty line included, sets it.
        Reset = s != "0";
        return true;
    }
    if (lineNo == 5) return ReadRVFDecimalLine(s, StartFrom);
    if (lineNo == 6) {
        ReadNameLine(s, state);
    } else if (lineNo == state.LineCount - 1) {
        TRVMemoryStream bytes;
        // Type 2 delivers the note text as raw bytes, while the other types carry it as hex, where
        // a malformed line fails the read.
        if (state.ReadType == 2) {
            bytes.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
        } else if (!HexTextToStream(s, bytes)) {
            return false;
        }
        bytes.SetPosition(0);
        // The note text counts one level against the nesting limit of its tree while it is read.
        const TRVSubDocumentReadScope depth(*FDocument);
        TRVFReadRequest request;
        request.AsSubDoc = true;
        return FDocument->ReadRVFStream(bytes, request);
    } else {
        ReadRVFExtraLine(*this, s, state.UTF8Strings);
    }
    if (state.ReadType == 2 && lineNo == state.LineCount - 2) state.ReadMode = TRVFReadMode::rmBeforeBinary;
    return true;
}

void TCustomRVNoteItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo,
                                    const TRVRawByteString& name, TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    const bool binary = rvData.GetRVFOptions().Contains(TRVFOption::rvfoSaveBinary);
    // The count goes out ahead of the lines, so it must equal what is written below. The read mode
    // of 2 or 0 tells the reader whether binary or hex text follows.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount() + kNoteFixedLines, paraNo,
                   GetRVFItemOptions(ItemOptions, forceSameAsPrev), binary ? 2 : 0, MakeRVFHeaderTail(rvData),
                   forceSameAsPrev);
    WriteLabelFieldLines(stream, rvData);
    WriteRVFLine(stream, Reset ? "1" : "0");
    WriteRVFLine(stream, std::to_string(StartFrom));
    WriteRVFLine(stream, MakeRVFNameLine(name));
    SaveRVFExtraLines(stream);
    bool saved = false;
    if (binary) {
        // The length of the note text is known only once it is written, so the start is kept and
        // handed to EndRVFSizedBlock.
        const int64_t start = BeginRVFSizedBlock(stream);
        saved = FDocument->SaveRVFToStream(stream, false, clNone, nullptr, nullptr);
        EndRVFSizedBlock(stream, start);
    } else {
        TRVMemoryStream text;
        saved = FDocument->SaveRVFToStream(text, false, clNone, nullptr, nullptr);
        WriteRVFLine(stream, StreamToHexText(text));
    }
    // Tested after the block or line is finished, so a failed save is still reported in both
    // forms.
    if (!saved) throw EWriteError(u"A note text could not be saved");
}

AnsiString TCustomRVNoteItemInfo::PlainTextOf(StringView s, TRVItemHost* rvData, bool unicode) {
    return RVPlainTextOf(s, rvData, unicode);
}

// --- TRVFootnoteItemInfo ---

TRVFootnoteItemInfo::TRVFootnoteItemInfo(TRVItemHost* rvData) : TCustomRVNoteItemInfo(rvData) {
    // StyleNo marks the item kind, and the sequence name sets footnotes apart from endnotes, which
    // use another one.
    StyleNo = rvsnFootnote;
    SeqName = kRVFootnoteSeqName;
}

TRVFootnoteItemInfo::TRVFootnoteItemInfo(TRVItemHost* rvData, int textStyleNo, int32_t startFrom, bool reset)
    : TRVFootnoteItemInfo(rvData) {
    VAlign = TRVVAlign::rvvaBaseline;
    SetTextStyleNo(textStyleNo);
    StartFrom = startFrom;
    Reset = reset;
}

TRVSeqType TRVFootnoteItemInfo::GetNumberType() const {
    const TRVStyle* style = RVStyle();
    // Without a style footnotes count in decimal; endnotes fall back to lower roman in their own
    // version.
    return style ? style->FootnoteNumbering() : TRVSeqType::rvseqDecimal;
}

void TRVFootnoteItemInfo::CalcDisplayString(const TRVSeqList* list) {
    // A counter of 0 or more overrides the position in the sequence, and a negative one means
    // normal numbering. The override does not refresh the references in the note text; they pick
    // up the number when they are laid out.
    if (SRVCounter < 0) {
        TCustomRVNoteItemInfo::CalcDisplayString(list);
        return;
    }
    Text = GetDisplayString(list, SRVCounter);
    Changed();
}

// The name follows the cached index, so index 2 gives "footnote2" and the cache must be current
// when anchors and links are written.
AnsiString TRVFootnoteItemInfo::GetHTMLAnchorName() const { return "footnote" + std::to_string(CachedIndexInList()); }

AnsiString TRVFootnoteItemInfo::AsText(int, TRVItemHost* rvData, const TRVRawByteString&, StringView path,
                                       bool textOnly, bool unicode) {
    if (textOnly) return {};
    TRVMemoryStream note;
    // The body of a footnote is exported in place, after its number: number 1 with the text "See"
    // becomes "1 [See]".
    Document().SaveTextToStream(path, note, 0, false, textOnly, unicode, false);
    return PlainTextOf(Text, rvData, unicode) + PlainTextOf(u" [", rvData, unicode) + AnsiString(note.View()) +
           PlainTextOf(u"]", rvData, unicode);
}

// --- TRVEndnoteItemInfo ---

TRVEndnoteItemInfo::TRVEndnoteItemInfo(TRVItemHost* rvData) : TCustomRVNoteItemInfo(rvData) {
    StyleNo = rvsnEndnote;
    SeqName = kRVEndnoteSeqName;
}

TRVEndnoteItemInfo::TRVEndnoteItemInfo(TRVItemHost* rvData, int textStyleNo, int32_t startFrom, bool reset)
    : TRVEndnoteItemInfo(rvData) {
    VAlign = TRVVAlign::rvvaBaseline;
    SetTextStyleNo(textStyleNo);
    StartFrom = startFrom;
    Reset = reset;
}

TRVSeqType TRVEndnoteItemInfo::GetNumberType() const {
    const TRVStyle* style = RVStyle();
    return style ? style->EndnoteNumbering() : TRVSeqType::rvseqLowerRoman;
}

AnsiString TRVEndnoteItemInfo::GetHTMLAnchorName() const { return "endnote" + std::to_string(CachedIndexInList()); }

AnsiString TRVEndnoteItemInfo::AsText(int, TRVItemHost* rvData, const TRVRawByteString&, StringView, bool textOnly,
                                      bool unicode) {
    if (textOnly) return {};
    // Unlike a footnote, an endnote exports just its number, such as "[i]", and leaves its body
    // out.
    return PlainTextOf(u"[" + Text + u"]", rvData, unicode);
}

// --- TRVNoteReferenceItemInfo ---

TRVNoteReferenceItemInfo::TRVNoteReferenceItemInfo(TRVItemHost* rvData) : TRVNoteReferenceItemInfo(rvData, 0) {}

TRVNoteReferenceItemInfo::TRVNoteReferenceItemInfo(TRVItemHost* rvData, int textStyleNo)
    : TRVLabelItemInfo(rvData, textStyleNo, rvData ? rvData->GetNoteText() : String()) {
    StyleNo = rvsnNoteReference;
}

String TRVNoteReferenceItemInfo::GetPrintedText() const {
    // Asks the document again instead of relying on the stored Text, which may not have been
    // refreshed yet.
    return ParentRVData() ? ParentRVData()->GetNoteText() : Text;
}

void TRVNoteReferenceItemInfo::RefreshText() {
    if (!ParentRVData()) return;
    const String note = ParentRVData()->GetNoteText();
    // Returns early when the number is the same, so Changed is called only for a real difference.
    // Without a parent the last known text stays.
    if (note == Text) return;
    Text = note;
    Changed();
}

void TRVNoteReferenceItemInfo::OnDocWidthChange(double docWidth, TRVDrawLineInfo& dli, bool printing,
                                                TCanvas& canvas, TCustomRVData& rvData,
                                                const TRVScreenAndDevice* sad, double& hShift, double& desc,
                                                bool noCaching, bool reformatting, bool useFormatCanvas) {
    // The text is brought up to date before the base measures it, so the width fits the number
    // that is shown.
    RefreshText();
    TRVLabelItemInfo::OnDocWidthChange(docWidth, dli, printing, canvas, rvData, sad, hShift, desc, noCaching,
                                       reformatting, useFormatCanvas);
}

bool TRVNoteReferenceItemInfo::ReadRVFHeaderTail(std::string_view& p, TRVFRecordState& state) {
    if (state.LineCount < kNoteReferenceFixedLines) return false;
    return TRVRectItemInfo::ReadRVFHeaderTail(p, state);
}

bool TRVNoteReferenceItemInfo::ReadRVFLine(std::string_view s, TRVFRecordState& state) {
    const int lineNo = state.LineNo;
    if (lineNo <= 3) return ReadLabelFieldLine(lineNo, s, state);
    if (lineNo == 4) {
        ReadNameLine(s, state);
        // The number comes from the document being read into and replaces a text set by the
        // earlier lines.
        Text = state.RVData.GetNoteText();
        return true;
    }
    ReadRVFExtraLine(*this, s, state.UTF8Strings);
    return true;
}

void TRVNoteReferenceItemInfo::SaveRVF(TStream& stream, TRVItemHost& rvData, int, int paraNo,
                                       const TRVRawByteString& name, TRVMultiDrawItemPart*, bool forceSameAsPrev) {
    // The read mode is fixed at 0, because a reference has no binary block. As with notes, the
    // count must match the lines written after it.
    WriteRVFHeader(stream, rvData, GetRVFExtraLineCount() + kNoteReferenceFixedLines, paraNo,
                   GetRVFItemOptions(ItemOptions, forceSameAsPrev), 0, MakeRVFHeaderTail(rvData), forceSameAsPrev);
    WriteLabelFieldLines(stream, rvData);
    WriteRVFLine(stream, MakeRVFNameLine(name));
    SaveRVFExtraLines(stream);
}

} // namespace brimlow

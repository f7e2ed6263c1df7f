// The RVF reader's special records (-9) and background records (-7): style collections, layout,
// document properties, page parameters, markers before a page and extra documents.
//
// A special record applies only when the read may replace document settings (a load, not an insert)
// and its option is set, except the style collections: they apply in every read, replacing the style
// sheet's collections on a load and merging into them (with a style map) on an insert.
#include "platform/core/Exceptions.h"
#include "richtext/formats/RVBackground.h"
#include "richtext/formats/RVComponentStream.h"
#include "richtext/formats/RVFMisc.h"
#include "richtext/formats/RVFReader.h"
#include "richtext/formats/RVLayoutInfo.h"
#include "richtext/model/RVDocParams.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNumberedLists.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

// Every ReadType other than 2 goes through the hexadecimal decoder. A failed decode leaves the
// caller's string as it was, because it is assigned only after success.
bool TRVFReader::LineBytes(std::string_view line, std::string& bytes) const {
    if (FRecord.ReadType == 2) {
        bytes.assign(line);
        return true;
    }
    TMemoryStream data;
    if (!HexTextToStream(line, data)) return false;
    bytes.assign(data.View());
    return true;
}

// Takes one data line per call, with DataRead telling which: 0 is the first line, 1 the one that
// carries the data of the style, layout, marker and extra document kinds. Kinds 5 and 7 are
// different, as each of their lines is a property of its own. An unknown kind is accepted and
// ignored; false means that the data itself could not be used.
bool TRVFReader::ReadSpecialRecord(std::string_view line) {
    THeader& h = FHeader;
    const int kind = h.ExtraValue;
    const bool loadProps = A.AllowReplaceStyles && Has(TRVFOption::rvfoLoadDocProperties);
    auto docProperty = [&] {
        if (kind == 5 && loadProps)
            if (std::vector<String>* props = FData.GetDocProperties()) props->push_back(DecodeRVFString(line, FRecord.UTF8Strings));
        if (kind == 7 && loadProps)
            if (TRVDocParameters* params = FData.GetDocParameters(true)) params->ReadProperyFromString(line, FRecord.UTF8Strings);
    };
    if (h.DataRead == 0) {
        docProperty();
        // Kept in the header because the document's content comes with the next data line, in a
        // later call.
        if (kind == 8 && loadProps) h.ExtraDocumentName = DecodeRVFString(line, FRecord.UTF8Strings);
        // Set while the first line is being handled, so that the second one is taken as a counted
        // block in which CR, LF and NUL are plain data.
        if (FRecord.ReadType == 2) FMode = TRVFReadMode::rmBeforeBinary;
        return true;
    }
    if (h.DataRead > 1) {
        docProperty();
        return true;
    }
    switch (kind) {
    case 1:
    case 2:
    case 4: return ReadStyleCollection(line, kind);
    case 3:
        if (A.AllowReplaceStyles && Has(TRVFOption::rvfoLoadLayout) && A.Layout) {
            if (FRecord.ReadType == 2) A.Layout->LoadBinary(line);
            else A.Layout->LoadText(line);
            // The layout names a list style by its number in the stream, so it goes through the
            // list map when there is one. With a map of 4, 7 the number 1 becomes 7, while 2 is
            // past the map and stays 2.
            if (A.Layout->FirstParaAborted != 0 && A.Layout->FirstMarkerListNo >= 0 && FMaps->List &&
                A.Layout->FirstMarkerListNo < FMaps->List->Count())
                A.Layout->FirstMarkerListNo = FMaps->List->Items(A.Layout->FirstMarkerListNo);
        }
        return true;
    case 5:
    case 7: docProperty(); return true;
    case 6:
        if (A.AllowReplaceStyles && Has(TRVFOption::rvfoLoadLayout))
            if (TRVMarkerList* markers = FData.GetPrevMarkers()) {
                if (FRecord.ReadType == 2) markers->LoadBinary(line, &FData);
                else markers->LoadText(line, &FData);
                // The markers just loaded also hold stream list numbers and get the same mapping,
                // each exactly once.
                if (FMaps->List)
                    for (int i = 0; i < markers->Count(); ++i) {
                        TRVMarkerItemInfo* m = markers->Marker(i);
                        if (m->ListNo >= 0 && m->ListNo < FMaps->List->Count()) m->ListNo = FMaps->List->Items(m->ListNo);
                    }
            }
        return true;
    case 8: {
        if (!A.AllowReplaceStyles) return true;
        std::vector<TRVExtraDocument>* docs = FData.GetExtraDocuments();
        if (!docs) return true;
        // The first document with the stored name takes the content, and a failure of its own load
        // fails the outer read too. A name that matches no document is no error. The color the
        // nested load reports is dropped.
        for (TRVExtraDocument& doc : *docs) {
            if (doc.Name != h.ExtraDocumentName) continue;
            std::string bytes;
            if (!LineBytes(line, bytes)) return false;
            TReadOnlyMemoryStream data(bytes);
            TColor color = clNone;
            return doc.Document->LoadRVFFromStream(data, color, nullptr, nullptr);
        }
        return true;
    }
    default: return true;
    }
}

// Parses the collection into a temporary one and hands that to ApplyStyleCollection, so a record
// refused for its data leaves the style sheet's collections untouched. Kind 1 is text styles, 2
// paragraph styles and 4 list styles; lists follow the read mode of paragraph styles.
bool TRVFReader::ReadStyleCollection(std::string_view line, int kind) {
    // Style records come before the items: a style sheet changed under items already read would leave
    // them in styles of another form (8-bit text in a Unicode style).
    if (!FFirst) return false;
    TRVStyle* style = FData.GetRVStyle();
    const TRVFReaderStyleMode mode = kind == 1 ? FData.GetRVFTextStylesReadMode() : FData.GetRVFParaStylesReadMode();
    // A reference to the map's own slot, which ApplyStyleCollection fills on an insert. A filled
    // slot makes the check below skip the record, so a second collection of the same kind is not
    // merged again.
    std::unique_ptr<TRVIntegerList>& mapping = kind == 1 ? FMaps->Text : kind == 2 ? FMaps->Para : FMaps->List;
    // Parsed only when it is going to be used.
    if (!style || mode == TRVFReaderStyleMode::rvf_sIgnore || mapping) return true;
    std::string bytes;
    if (!LineBytes(line, bytes)) return false;
    // An empty block counts as no collection, and the test must come before bytes[0] is looked at.
    if (bytes.empty()) return true;
    if (static_cast<uint8_t>(bytes[0]) != static_cast<uint8_t>(TValueType::vaCollection)) return false;
    // The reader works on a view into bytes, past the value type, so bytes must stay unchanged
    // until reading is over.
    TRVReader reader(std::string_view(bytes).substr(1));
    // A property that cannot be read becomes a warning instead of ending the read.
    reader.OnError = [this](TRVReader&, const String&, bool& handled) {
        Warn(TRVFWarning::rvfwUnknownStyleProperties);
        handled = true;
    };
    const bool unicodeStyles = style->DefaultUnicodeStyles();
    // Puts the sheet's default for Unicode styles back on every way out, including an exception,
    // whatever reading or merging did to it.
    struct Restore {
        TRVStyle& S;
        bool V;
        ~Restore() { S.SetDefaultUnicodeStyles(V); }
    } restore{*style, unicodeStyles};
    if (kind == 1) {
        TFontInfos read(style);
        reader.ReadCollection(read);
        ApplyStyleCollection(style->TextStyles(), read, mapping, mode);
    } else if (kind == 2) {
        TParaInfos read(style);
        reader.ReadCollection(read);
        ApplyStyleCollection(style->ParaStyles(), read, mapping, mode);
    } else if (kind == 4) {
        // List levels ask the document for their image lists while they are read.
        TRVListInfos read(style);
        read.FRVData = &FData;
        reader.ReadCollection(read);
        read.FRVData = nullptr;
        TRVListInfos& target = style->ListStyles();
        // The flag is on only around ApplyStyleCollection, and Clear resets it even if the merge
        // throws.
        target.FRaveDoveAllowAssignListID = true;
        struct Clear {
            TRVListInfos& L;
            ~Clear() { L.FRaveDoveAllowAssignListID = false; }
        } clear{target};
        ApplyStyleCollection(target, read, mapping, mode);
    }
    return true;
}

// An empty collection changes nothing, so a load does not wipe the sheet's styles with it. A load
// assigns and leaves the map null, which means that style numbers are used as they stand; an
// insert merges and fills the map.
void TRVFReader::ApplyStyleCollection(TCustomRVInfos& target, TCustomRVInfos& read,
                                      std::unique_ptr<TRVIntegerList>& mapping, TRVFReaderStyleMode mode) {
    if (read.Count() == 0 || mode == TRVFReaderStyleMode::rvf_sIgnore || mapping) return;
    if (A.AllowReplaceStyles) {
        target.Assign(read);
        return;
    }
    // Indexed by the style number in the stream, giving the number in the target: with a map of 0,
    // 5 the stream's style 1 is style 5 here.
    mapping = std::make_unique<TRVIntegerList>();
    // The text map is passed for the other kinds as well and is null if there is none yet. The
    // document is told of each style the merge reports as added.
    target.MergeWith(read,
                     mode == TRVFReaderStyleMode::rvf_sInsertMap ? TRVStyleMergeMode::rvs_merge_Map
                                                                 : TRVStyleMergeMode::rvs_merge_SmartMerge,
                     *mapping, FMaps->Text.get(), [this](TCustomRVInfo& added) { FData.AfterAddStyle(added); });
}

// The first line only prepares the mode for the picture, which is the second line. After that, or
// when backgrounds are not to be loaded, the rest of the record is skipped.
bool TRVFReader::ReadBackgroundLine(std::string_view line) {
    THeader& h = FHeader;
    if (h.DataRead == 0) {
        if (FRecord.ReadType == 2) FMode = TRVFReadMode::rmBeforeBinary;
        return true;
    }
    if (h.DataRead == 1 && Has(TRVFOption::rvfoLoadBack)) {
        // Without a background object the picture is still read (and checked), then dropped.
        TBitmap scratch;
        TBitmap& bitmap = A.Background ? A.Background->Bitmap : scratch;
        if (FRecord.ReadType == 2) BinaryStringToPicture(line, bitmap);
        else if (!HexTextToPicture(line, bitmap)) return false;
    }
    FState = TRVFReadState::rstSkip;
    return true;
}

// A style number outside the enumeration leaves the present style alone. The bitmap is reset in
// either case, so this has to run before the record's picture line is read.
void TRVFReader::ApplyBackgroundStyle(int32_t style) {
    if (!A.Background) return;
    if (style >= 0 && style <= static_cast<int32_t>(TBackgroundStyle::bsBottomRight))
        A.Background->Style = static_cast<TBackgroundStyle>(style);
    A.Background->Bitmap.LoadFromBytes({});
}

// With a map of 3, 5 and four list styles in the sheet, list number 1 sets oldListNo to 1 and
// becomes 5, which is out of range and so ends as 0 with a warning. Number 2 is past the map: it
// becomes 0 and oldListNo stays -1.
void TRVFReader::MapListMarker(TCustomRVItemInfo& item, int& oldListNo) {
    oldListNo = -1;
    auto* marker = item.StyleNo == rvsnListMarker ? dynamic_cast<TRVMarkerItemInfo*>(&item) : nullptr;
    if (!marker || marker->ListNo < 0) return;
    if (FMaps->List && !FRecord.AssStyleNameUsed) {
        if (marker->ListNo >= FMaps->List->Count()) {
            Warn(TRVFWarning::rvfwConvUnknownStyles);
            marker->ListNo = 0;
        } else {
            oldListNo = marker->ListNo;
            marker->ListNo = FMaps->List->Items(marker->ListNo);
        }
    }
    const TRVStyle* style = FData.GetRVStyle();
    const int lists = style ? style->ListStyles().Count() : 0;
    // Checks numbers that skipped the map too. Without a style sheet or list styles the marker
    // ends with -1, as 0 would name a style that is not there.
    if (marker->ListNo < 0 || marker->ListNo >= lists) {
        Warn(TRVFWarning::rvfwConvUnknownStyles);
        marker->ListNo = lists > 0 ? 0 : -1;
    }
}

} // namespace brimlow

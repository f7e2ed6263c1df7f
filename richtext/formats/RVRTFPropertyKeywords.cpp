// What each property keyword of the RTF reader changes, where the destination lets it act, and the end
// actions of destinations, table nesting and numbering updates.
#include <algorithm>
#include <cstdlib>

#include "platform/core/CodePage.h"
#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTF.h"
#include "richtext/formats/RVRTFCharsetRemap.h"
#include "richtext/formats/RVRTFKeywords.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

using PA = TRVRTFPropAction;
using EC = TRVRTFErrorCode;

// Table nesting deeper than this is read as this deep (the builder nests far less).
constexpr int32_t kMaxNestingLevel = 64;
constexpr int32_t kMaxFontSize = 1638;
// In hundredths of a percent, so 10000 is solid.
constexpr int32_t kMaxShading = 10000;
constexpr int32_t kMaxVShift = 10000; // half-points

// Indexed by the \highlight number. Values have red in the low byte, so entry 2, 0xFF0000, is
// blue.
constexpr TColor kFixedHighlights[17] = {clNone,   0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0xFF00FF,
                                         0x0000FF, 0x00FFFF, 0xFFFFFF, 0x800000, 0x808000, 0x008000,
                                         0x800080, 0x000080, 0x008080, 0x808080, 0xC0C0C0};

// Half-points to points, halves to even, within 1..1638.
int32_t HalfPointsToSize(int32_t halfPoints) {
    // 25 half-points are 12.5 and give 12, 27 are 13.5 and give 14, and 0 is raised to 1.
    const int64_t size = RoundHalfEven(static_cast<double>(halfPoints) / 2.0);
    return static_cast<int32_t>(std::clamp<int64_t>(size, 1, kMaxFontSize));
}

// Accepts 0 up to and including last; any other value answers false and leaves result as it was,
// so a keyword with a bad parameter changes nothing. The enumerators up to last must be contiguous
// from 0 for the cast to hold.
template <typename E>
bool ToEnum(int32_t value, E last, E& result) {
    if (value < 0 || value > static_cast<int32_t>(last)) return false;
    result = static_cast<E>(value);
    return true;
}

void SetStyle(TFontStyles& styles, TFontStyle style, bool on) {
    if (on) styles.Include(style);
    else styles.Exclude(style);
}

// Takes 64 bits so that callers can negate or add to a 32-bit parameter before clamping without
// overflow, as Down and OutlineLevel do.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

} // namespace

// Paragraph properties are finalized before every piece, picture, sequence or object is reported.
void TRVRTFReader::FinalizePara() {
    // Tested through the read-only accessor, so the mutable one is asked for only when shading or
    // unfinished tabs need work.
    const TRVRTFParaProperties& para = FState.ParaProps();
    if (para.Shading > 0 || (para.Tabs && !para.FTabsReady)) FState.MutableParaProps().Finalize();
}

// Gives the current paragraph's marker the character formatting in force now, except for what the
// numbering itself has fixed. The underline bit is not carried over. The handler is called even
// when the paragraph has no marker.
void TRVRTFReader::UpdateMarker() {
    if (!OnUpdateMarker) return;
    if (FState.ParaProps().HasMarker()) {
        TRVRTFMarkerProperties& marker = *FState.MutableParaProps().MarkerProps;
        const TRVRTFCharProperties& chars = FState.CharProps();
        const TRVRTFMarkerProps fixed = marker.FFixedProperties;
        if (!fixed.Contains(TRVRTFMarkerProp::rtfmp_Color)) marker.Color = chars.Color;
        if (!fixed.Contains(TRVRTFMarkerProp::rtfmp_FontIndex)) marker.FontIndex = chars.FontIndex;
        if (!fixed.Contains(TRVRTFMarkerProp::rtfmp_Size)) marker.FontSize = chars.Size;
        if (!fixed.Contains(TRVRTFMarkerProp::rtfmp_Bold))
            SetStyle(marker.FontStyle, TFontStyle::fsBold, chars.Style.Contains(TFontStyle::fsBold));
        if (!fixed.Contains(TRVRTFMarkerProp::rtfmp_Italic))
            SetStyle(marker.FontStyle, TFontStyle::fsItalic, chars.Style.Contains(TFontStyle::fsItalic));
        if (!fixed.Contains(TRVRTFMarkerProp::rtfmp_StrikeOut))
            SetStyle(marker.FontStyle, TFontStyle::fsStrikeOut, chars.Style.Contains(TFontStyle::fsStrikeOut));
    }
    OnUpdateMarker();
}

// Brings the marker up to date before each table event. The answer starts as true, so a missing
// handler, or one that leaves it alone, counts as having processed the event.
bool TRVRTFReader::RaiseTable(TRVRTFTableEventKind kind) {
    UpdateMarker();
    bool processed = true;
    if (OnTable) OnTable(kind, processed);
    return processed;
}

// Moves the open table depth to the one the current paragraph asks for, one event per level: from
// depth 1 to a paragraph at depth 3 it raises two table starts. Must run before content is
// reported, or the content would land in the wrong table.
TRVRTFErrorCode TRVRTFReader::CheckTableNesting(bool allowClose) {
    const TRVRTFParaProperties& para = FState.ParaProps();
    // Inside a note the paragraph's table flag counts only once the note has defined a row of its
    // own with \trowd; until then the target is 0.
    const bool tableHere = para.InTable && (!FState.FInNote || FNoteRowDefined);
    const int target = tableHere ? std::max(0, para.NestingLevel) : 0;
    // Such a paragraph may still open tables, but does not close them.
    if (para.NoTableEv) allowClose = false;
    while (FCurrentNestingLevel < target) {
        RaiseTable(TRVRTFTableEventKind::rvf_tbl_TableStart);
        ++FCurrentNestingLevel;
    }
    if (allowClose) {
        while (FCurrentNestingLevel > target) {
            // A handler may decline to end the table; the depth then stays above the target and a
            // later call tries again.
            if (!RaiseTable(TRVRTFTableEventKind::rvf_tbl_TableEnd)) break;
            // Also takes the depth down by one, which is what brings this loop to its end.
            ForgetRowPageBreak();
        }
    }
    return EC::rtf_ec_OK;
}

// Closes down to depth 0. The forced form ignores the handler's answer and so gets there in every
// case; the other stops at the first table the handler declines to end.
TRVRTFErrorCode TRVRTFReader::EndAllTables(bool forced) {
    while (FCurrentNestingLevel > 0) {
        if (forced) {
            RaiseTable(TRVRTFTableEventKind::rvf_tbl_TableForcedEnd);
        } else if (!RaiseTable(TRVRTFTableEventKind::rvf_tbl_TableEnd)) {
            break;
        }
        ForgetRowPageBreak();
    }
    return EC::rtf_ec_OK;
}

// Leaves one table level: clears the page break waiting at that depth, so that a later table at
// the same depth does not inherit it, and then lowers the depth. Callers make sure that the depth
// is above 0.
void TRVRTFReader::ForgetRowPageBreak() {
    if (static_cast<size_t>(FCurrentNestingLevel) < FRowPageBreaks.size())
        FRowPageBreaks[static_cast<size_t>(FCurrentNestingLevel)] = false;
    --FCurrentNestingLevel;
}

void TRVRTFReader::CompleteRow() { FState.MutableRowProps().Complete(); }

// The side that the last border keyword selected, as a pointer into the current state for use at
// once. Null for character and other borders, whose type, width and colour are thereby dropped.
TRVRTFBorderSide* TRVRTFReader::CurrentBorderSide() {
    switch (FState.FCurrentBorderType) {
    case TRVRTFCurrentBorderType::rtf_bt_Para: {
        TRVRTFParaProperties& para = FState.MutableParaProps();
        return &para.GetBorder().GetSide(para.FCurBorderSide);
    }
    case TRVRTFCurrentBorderType::rtf_bt_Row: {
        TRVRTFRowProperties& row = FState.MutableRowProps();
        return &row.Border.GetSide(row.FCurBorderSide);
    }
    case TRVRTFCurrentBorderType::rtf_bt_Cell: {
        TRVRTFCellProperties& cell = FState.MutableRowProps().CurrentCell();
        return &cell.Border.GetSide(cell.FCurBorderSide);
    }
    default:
        return nullptr;
    }
}

// Routing ----------------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::ApplyRTFProperty(int32_t action, int32_t param, bool fParam) {
    (void)fParam;
    // The destination is looked at before the action, so one keyword can mean different things: a
    // bold keyword in a list level formats that level, in body text the characters. Destinations
    // with a case of their own ignore the actions they do not list; only the default branch
    // reaches the general table.
    const PA a = static_cast<PA>(action);
    switch (FState.rds) {
    case TRTFrds::rdsSkip:
    case TRTFrds::rdsUpr:
        return EC::rtf_ec_OK;
    case TRTFrds::rdsColorTable: {
        // A colour arrives as up to three keywords, each of which fills its own byte of the last
        // table entry.
        if (a != PA::Red && a != PA::Green && a != PA::Blue) return EC::rtf_ec_OK;
        if (FColorTable.Count() == 0) return EC::rtf_ec_OK;
        TColor& color = FColorTable.Last();
        // clWindowText marks an entry that has no components yet. It has to be cleared before the
        // first one is merged in: red 255, green 128 and blue 0 then give 0x0080FF, while an entry
        // without components stays automatic.
        if (color == clWindowText) color = 0;
        const int shift = a == PA::Red ? 0 : a == PA::Green ? 8 : 16;
        color |= static_cast<TColor>((param & 0xFF) << shift);
        return EC::rtf_ec_OK;
    }
    case TRTFrds::rdsStyleSheetEntry: {
        // Keywords describe the entry added last, which is the one being read.
        TRVRTFStyleSheetEntry* entry = FStyleSheet.Last();
        if (!entry) return EC::rtf_ec_OK;
        switch (a) {
        // The keyword that gives the number also tells the kind of style, so both are set together
        // in these three cases.
        case PA::StyleNumber:
            entry->Number = param;
            entry->StyleType = TRVRTFStyleSheetType::rtf_sst_Par;
            break;
        case PA::CharStyleNumber:
            entry->Number = param;
            entry->StyleType = TRVRTFStyleSheetType::rtf_sst_Char;
            break;
        case PA::SectStyleNumber:
            entry->Number = param;
            entry->StyleType = TRVRTFStyleSheetType::rtf_sst_Sect;
            break;
        case PA::BasedOn: entry->BasedOn = FStyleSheet.GetEntry(param); break;
        case PA::Next: entry->Next = FStyleSheet.GetEntry(param); break;
        case PA::Additive: entry->Additive = true; break;
        case PA::StyleHidden: entry->Hidden = true; break;
        default: break;
        }
        return EC::rtf_ec_OK;
    }
    case TRTFrds::rdsPict: {
        // No picture object exists when no handler asks for pictures; its keywords are then
        // ignored.
        if (!FPicture) return EC::rtf_ec_OK;
        TRVRTFPicture& pic = *FPicture;
        switch (a) {
        case PA::PicType:
            ToEnum(param, TRVRTFPictureType::rtf_pict_DDB, pic.FType);
            // Leaves 14 bytes free in front of the data, the size of a BMP file header;
            // MakeGraphic skips them. Done only while nothing has been written, as data already
            // there would otherwise be overwritten.
            if (pic.FType == TRVRTFPictureType::rtf_pict_DIB && pic.FData.Size() == 0) pic.FData.SetPosition(14);
            break;
        case PA::WMetafile:
            pic.FType = TRVRTFPictureType::rtf_pict_WMF;
            // Anything outside 2..8 becomes mode 1, which MakeGraphic reads as sizes in pixels.
            pic.FMetafileMapMode = param >= 2 && param <= 8 ? param : 1;
            break;
        case PA::PicW: pic.FPicW = Clamp(param, 0, kRVRTFMaxTwips); break;
        case PA::PicH: pic.FPicH = Clamp(param, 0, kRVRTFMaxTwips); break;
        case PA::PicWGoal: pic.FPicWGoalTw = RVRTFClampTwips(param); break;
        case PA::PicHGoal: pic.FPicHGoalTw = RVRTFClampTwips(param); break;
        // A scale outside 1..10000 percent is replaced by 100, not clamped, so a 0 leaves the
        // picture at full size.
        case PA::PicScaleX: pic.FPicScaleX = param >= 1 && param <= 10000 ? param : 100; break;
        case PA::PicScaleY: pic.FPicScaleY = param >= 1 && param <= 10000 ? param : 100; break;
        // These three are stored as given; RVBmpFromDdb checks them against each other and against
        // the data.
        case PA::WBMWidthBytes: pic.FWBMWidthBytes = param; break;
        case PA::WBMBitsPixel: pic.FWBMBitsPixel = param; break;
        case PA::WBMPlanes: pic.FWBMPlanes = param; break;
        case PA::PicBmp: pic.FMetafileWithBitmap = true; break;
        default: break;
        }
        return EC::rtf_ec_OK;
    }
    case TRTFrds::rdsObject: {
        if (!FObject) return EC::rtf_ec_OK;
        switch (a) {
        case PA::ObjType: ToEnum(param, TRVRTFObjectType::rtf_obj_OCX, FObject->FType); break;
        case PA::ObjW: FObject->FWidthTw = RVRTFClampTwips(param); break;
        case PA::ObjH: FObject->FHeightTw = RVRTFClampTwips(param); break;
        default: break;
        }
        return EC::rtf_ec_OK;
    }
    case TRTFrds::rdsPN:
    case TRTFrds::rdsPNSecLvl:
        return ApplyNumberingProperty(action, param);
    case TRTFrds::rdsList: {
        TRVRTFList97* list = FListTable.Last();
        if (!list) return EC::rtf_ec_OK;
        // The id is what an override names later to find this list.
        if (a == PA::ListId) list->Id = param;
        else if (a == PA::ListSimple) list->Simple = param != 0;
        return EC::rtf_ec_OK;
    }
    case TRTFrds::rdsListLevel:
        ApplyListLevelProperty(action, param);
        return EC::rtf_ec_OK;
    case TRTFrds::rdsLO: {
        TRVRTFListOverride97* entry = FListOverrideTable.Last();
        if (!entry) return EC::rtf_ec_OK;
        // The id is turned into an index at once, so the list must already be in the table;
        // otherwise the index is -1.
        if (a == PA::ListId) entry->ListIndex = FListTable.FindById(param);
        else if (a == PA::ListOverrideCount) entry->OverrideCount = param;
        else if (a == PA::ListOverride) FListOverrideTable.SetNumber(*entry, param);
        return EC::rtf_ec_OK;
    }
    case TRTFrds::rdsLOLevel: {
        TRVRTFListOverride97* entry = FListOverrideTable.Last();
        TRVRTFListOverrideLevel97* level = entry ? entry->Last() : nullptr;
        if (!level) return EC::rtf_ec_OK;
        // Value and flag come from separate keywords and are kept apart, so their order does not
        // matter.
        if (a == PA::LevelStartAt) level->Start = param;
        else if (a == PA::ListOverrideStartAt) level->UseStart = true;
        return EC::rtf_ec_OK;
    }
    default:
        return ApplyGeneralProperty(action, param);
    }
}

// Formats the last level of the last list, the one whose group is open. Character and indent
// keywords inside that group belong to the level and leave the text's own properties alone.
void TRVRTFReader::ApplyListLevelProperty(int32_t action, int32_t param) {
    TRVRTFList97* list = FListTable.Last();
    if (!list || list->Count() == 0) return;
    TRVRTFListLevel97& level = list->Items(list->Count() - 1);
    switch (static_cast<PA>(action)) {
    case PA::LevelStartAt: level.Start = param; break;
    case PA::LevelNfc:
        switch (param) {
        case 1: level.ListType = TRVRTFParaListType::rtf_pn_UpperRoman; break;
        case 2: level.ListType = TRVRTFParaListType::rtf_pn_LowerRoman; break;
        case 3: level.ListType = TRVRTFParaListType::rtf_pn_UpperLetter; break;
        case 4: level.ListType = TRVRTFParaListType::rtf_pn_LowerLetter; break;
        case 23: level.ListType = TRVRTFParaListType::rtf_pn_Bullet; break;
        // A number format without a list type of its own here, 0 included, is counted in decimal.
        default: level.ListType = TRVRTFParaListType::rtf_pn_Decimal; break;
        }
        break;
    case PA::LevelJc:
        // Mapped by hand because the keyword's order, left, centre, right, is not taken to be that
        // of the enumeration; other values keep the alignment.
        if (param == 0) level.Alignment = TRVRTFAlignment::rtf_al_Left;
        else if (param == 1) level.Alignment = TRVRTFAlignment::rtf_al_Center;
        else if (param == 2) level.Alignment = TRVRTFAlignment::rtf_al_Right;
        break;
    case PA::LevelOld: level.OldStyle = param != 0; break;
    case PA::LevelLegal: level.Legal = param != 0; break;
    case PA::LevelNoRestart: level.NoRestart = param != 0; break;
    case PA::LevelIndent: level.IndentTw = RVRTFClampTwips(param); break;
    case PA::LevelSpace: level.SpaceTw = RVRTFClampTwips(param); break;
    case PA::LevelFollow: ToEnum(param, TRVRTFLevelFollow97::rtf_lf_None, level.Follow); break;
    case PA::TabPos: level.TabPosTw = RVRTFClampTwips(param); break;
    case PA::LeftIndent: level.LeftIndentTw = RVRTFClampTwips(param); break;
    case PA::FirstIndent: level.FirstIndentTw = RVRTFClampTwips(param); break;
    case PA::Font: level.FontIndex = FFontTable.GetFontIndex(param, FDefFontNumber); break;
    case PA::AltFont:
        // The alternative font only fills a gap: it is used while no font is set, and a later main
        // font replaces it.
        if (level.FontIndex < 0) level.FontIndex = FFontTable.GetFontIndex(param, FDefFontNumber);
        break;
    case PA::Color: GetColor(param, level.Color); break;
    case PA::Bold: SetStyle(level.FontStyle, TFontStyle::fsBold, param != 0); break;
    case PA::Italic: SetStyle(level.FontStyle, TFontStyle::fsItalic, param != 0); break;
    case PA::Strike: SetStyle(level.FontStyle, TFontStyle::fsStrikeOut, param != 0); break;
    case PA::Underline: SetStyle(level.FontStyle, TFontStyle::fsUnderline, param != 0); break;
    case PA::FontSize:
        level.FontSize = HalfPointsToSize(param);
        // Tells a size given by the file from the default of 12 points.
        level.FFontSizeDefined = true;
        break;
    default: break;
    }
}

// Works on one of two targets: the pending \pn group of a paragraph, or the section default of the
// level that \pnseclvl chose. Both use the same keywords, so only the target differs.
TRVRTFErrorCode TRVRTFReader::ApplyNumberingProperty(int32_t action, int32_t param) {
    TRVRTFMarkerProperties* target = nullptr;
    if (FState.rds == TRTFrds::rdsPN) {
        target = FPendingPN.get();
    } else {
        // The level minus one is the index used below, so it has to lie in 1..11.
        if (FSectionLevel < 1 || FSectionLevel > 11) return EC::rtf_ec_Exception;
        TRVRTFSectionProperties& sect = FState.MutableSectProps();
        // Made on first use; an empty one tells PnLevel that the section has no defaults to offer.
        if (!sect.FDefMarkerPropsList) sect.FDefMarkerPropsList.emplace();
        target = &(*sect.FDefMarkerPropsList)[static_cast<size_t>(FSectionLevel - 1)];
    }
    if (!target) return EC::rtf_ec_OK;
    TRVRTFMarkerProperties& m = *target;
    // Marks the style as fixed even when it is switched off, so UpdateMarker will not make the
    // marker bold again because the text is bold.
    auto style = [&](TFontStyle s, TRVRTFMarkerProp fixed) {
        SetStyle(m.FontStyle, s, param != 0);
        m.FFixedProperties.Include(fixed);
    };
    switch (static_cast<PA>(action)) {
    case PA::PnLevel:
        if (param < 1 || param > 11) {
            m.Level = 0; // a level outside 1..11 makes no marker
            break;
        }
        // The section's defaults for that level are taken first, level 3 from entry 2, without
        // touching what this group has already fixed. The level is set afterwards because the
        // assignment leaves it alone.
        if (const auto& defaults = FState.SectProps().FDefMarkerPropsList)
            m.AssignKeepingFixed((*defaults)[static_cast<size_t>(param - 1)]);
        m.Level = param;
        break;
    case PA::PnHang: m.Hanging = true; break;
    case PA::PnType: ToEnum(param, TRVRTFParaListType::rtf_pn_Bullet, m.ListType); break;
    case PA::PnBold: style(TFontStyle::fsBold, TRVRTFMarkerProp::rtfmp_Bold); break;
    case PA::PnItalic: style(TFontStyle::fsItalic, TRVRTFMarkerProp::rtfmp_Italic); break;
    case PA::PnUnderline: style(TFontStyle::fsUnderline, TRVRTFMarkerProp::rtfmp_Underline); break;
    case PA::PnStrike: style(TFontStyle::fsStrikeOut, TRVRTFMarkerProp::rtfmp_StrikeOut); break;
    case PA::PnColor:
        // Only a colour that could be resolved is fixed; otherwise the marker goes on following
        // the text colour.
        if (GetColor(param, m.Color)) m.FFixedProperties.Include(TRVRTFMarkerProp::rtfmp_Color);
        break;
    case PA::PnFont:
        m.FontIndex = FFontTable.GetFontIndex(param, FDefFontNumber);
        m.FFixedProperties.Include(TRVRTFMarkerProp::rtfmp_FontIndex);
        break;
    case PA::PnFontSize:
        m.FontSize = HalfPointsToSize(param);
        m.FFixedProperties.Include(TRVRTFMarkerProp::rtfmp_Size);
        break;
    case PA::PnIndent: m.IndentTw = RVRTFClampTwips(param); break;
    case PA::PnSpace: m.SpaceTw = RVRTFClampTwips(param); break;
    case PA::PnAlign: ToEnum(param, TRVRTFAlignment::rtf_al_Center, m.Alignment); break;
    case PA::PnStart: m.Start = param; break;
    default: break;
    }
    return EC::rtf_ec_OK;
}

// Border keywords work in two steps: one selects a kind of border and a side, and those after it
// describe that side. The selection is kept in the state, so order matters.
void TRVRTFReader::ApplyBorderProperty(int32_t action, int32_t param) {
    switch (static_cast<PA>(action)) {
    // Selecting a character border stores no side but is still needed: without it the type and
    // width that follow would change the side selected before.
    case PA::CharBorder: FState.FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Char; break;
    case PA::OtherBorder: FState.FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Other; break;
    case PA::ParaBorderSide:
        FState.FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Para;
        // The mask keeps the cast within the four sides for any parameter.
        FState.MutableParaProps().FCurBorderSide = static_cast<TRVRTFSide>(param & 3);
        break;
    case PA::RowBorderSide:
        FState.FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Row;
        FState.MutableRowProps().FCurBorderSide = static_cast<TRVRTFSide>(param & 3);
        break;
    case PA::CellBorderSide:
        FState.FCurrentBorderType = TRVRTFCurrentBorderType::rtf_bt_Cell;
        FState.MutableRowProps().CurrentCell().FCurBorderSide = static_cast<TRVRTFSide>(param & 3);
        break;
    case PA::BorderType:
        // Only the first type given for a side counts; further type keywords are ignored while the
        // side has one.
        if (TRVRTFBorderSide* side = CurrentBorderSide(); side && side->BorderType == TRVRTFBorderType::rtf_brdr_None) {
            ToEnum(param, TRVRTFBorderType::rtf_brdr_Outset, side->BorderType);
            // A visible border without a width gets 10 twips, half a point. A width read earlier
            // is kept, and one read later replaces it.
            if (side->BorderType != TRVRTFBorderType::rtf_brdr_None && side->WidthTw == 0) side->WidthTw = 10;
        }
        break;
    case PA::BorderWidth:
        if (TRVRTFBorderSide* side = CurrentBorderSide()) side->WidthTw = Clamp(param, 0, kRVRTFMaxTwips);
        break;
    case PA::BorderColor:
        if (TRVRTFBorderSide* side = CurrentBorderSide()) GetColor(param, side->Color);
        break;
    case PA::BorderSpace: {
        TRVRTFParaProperties& para = FState.MutableParaProps();
        para.GetBorder().GetSide(para.FCurBorderSide).SpaceTw = RVRTFClampTwips(param);
        break;
    }
    default: break;
    }
}

void TRVRTFReader::ApplyRowProperty(int32_t action, int32_t param) {
    const PA a = static_cast<PA>(action);
    TRVRTFRowProperties& row = FState.MutableRowProps();
    // Sixteen actions in four groups of four sides are decoded by arithmetic: offset 6 is group 1,
    // side 2. The enumerators must therefore keep their order, with the sides in the same sequence
    // in each group.
    if (a >= PA::RowPaddL && a <= PA::RowUseSpdB) {
        const int offset = static_cast<int>(a) - static_cast<int>(PA::RowPaddL);
        const size_t side = static_cast<size_t>(offset % 4);
        switch (offset / 4) {
        case 0: row.FPaddingTw[side] = RVRTFClampTwips(param); break;
        // Unit 3 means twips; with any other unit the value is kept but not used.
        case 1: row.FUsePadding[side] = param == 3; break;
        case 2: row.FSpacingTw[side] = RVRTFClampTwips(param); break;
        default: row.FUseSpacing[side] = param == 3; break;
        }
        return;
    }
    // The cell form has two groups only: four paddings, then their four units.
    if (a >= PA::CellPaddL && a <= PA::CellUsePaddB) {
        const int offset = static_cast<int>(a) - static_cast<int>(PA::CellPaddL);
        TRVRTFCellProperties& cell = row.CurrentCell();
        if (offset < 4) cell.FPaddingTw[size_t(offset)] = RVRTFClampTwips(param);
        else cell.FUsePadding[size_t(offset - 4)] = param == 3;
        return;
    }
    // The sign of a preferred width carries its unit: negative is a share of the available width,
    // positive is twips.
    auto width = [](bool invert, int32_t value) {
        const int32_t v = RVRTFClampTwips(value);
        return invert ? -v : v;
    };
    // Value and unit may come in either order. Unit 2 followed by 2500 and 2500 followed by unit 2
    // both give -2500; the flag stops a repeated unit 2 from turning the sign back. Units other
    // than 2 and 3 drop the width.
    auto widthType = [](bool& invert, int32_t& bestWidth, int32_t type) {
        if (type == 2) {
            if (!invert) bestWidth = -bestWidth;
            invert = true;
        } else if (type != 3) {
            bestWidth = 0;
        }
    };
    switch (a) {
    case PA::LastRow: row.LastRow = true; break;
    case PA::RowAlign:
        // The flag is set only for a valid value, so a row with a bad alignment still counts as
        // having none.
        if (ToEnum(param, TRVRTFAlignment::rtf_al_Center, row.Alignment)) row.AlignmentDefined = true;
        break;
    case PA::RowGapH: row.GapHTw = RVRTFClampTwips(param); break;
    case PA::RowLeft: row.LeftTw = RVRTFClampTwips(param); break;
    // The sign is dropped. The absolute value is taken in 64 bits because the lowest 32-bit number
    // has no positive counterpart.
    case PA::RowHeight: row.HeightTw = RVRTFClampTwips(std::llabs(static_cast<int64_t>(param))); break;
    case PA::RowHeading: row.Heading = true; break;
    case PA::RowKeep: row.Keep = true; break;
    case PA::RowAutoFit: row.AutoFit = param != 0; break;
    case PA::RowWidth: row.BestWidth = width(row.InvertWidth, param); break;
    case PA::RowWidthType: widthType(row.InvertWidth, row.BestWidth, param); break;
    case PA::CellVMerge:
        // A cell already marked as the first of a merged run keeps that mark when a continuation
        // keyword follows.
        if (row.CurrentCell().VMerge != TRVRTFCellMerge::rtf_cm_First)
            ToEnum(param, TRVRTFCellMerge::rtf_cm_Merged, row.CurrentCell().VMerge);
        break;
    case PA::CellHMerge:
        if (row.CurrentCell().HMerge != TRVRTFCellMerge::rtf_cm_First)
            ToEnum(param, TRVRTFCellMerge::rtf_cm_Merged, row.CurrentCell().HMerge);
        break;
    case PA::CellWidth: row.CurrentCell().BestWidth = width(row.CurrentCell().InvertWidth, param); break;
    case PA::CellWidthType: widthType(row.CurrentCell().InvertWidth, row.CurrentCell().BestWidth, param); break;
    case PA::CellColor: {
        TColor color;
        // The automatic colour as a background means no fill, so it is stored as clNone.
        if (GetColor(param, color)) row.CurrentCell().Color = color == clWindowText ? clNone : color;
        break;
    }
    case PA::CellForeColor: GetColor(param, row.CurrentCell().ForeColor); break;
    case PA::CellShading: row.CurrentCell().Shading = Clamp(param, 0, kMaxShading); break;
    case PA::CellVAlign: ToEnum(param, TRVRTFVAlign::rtf_val_Center, row.CurrentCell().VAlign); break;
    case PA::CellX:
        // \cellx closes the definition of a cell: the boundary goes to the current cell before
        // AddCell starts the next one. Borders, shading and widths of a cell must therefore stand
        // before its \cellx.
        row.CurrentCell().RightBoundaryTw = RVRTFClampTwips(param);
        row.AddCell();
        row.AssumedLastCell = true;
        break;
    case PA::CellBestWidth:
        // This and the two cases below store the parameter as given, without the twips clamp, and
        // mark the row with RaveDoveSpecial.
        row.CurrentCell().BestWidth = param;
        row.RaveDoveSpecial = true;
        break;
    case PA::CellBestHeight:
        row.CurrentCell().BestHeight = param;
        row.RaveDoveSpecial = true;
        break;
    case PA::TableBestWidth:
        row.BestWidth = param;
        row.RaveDoveSpecial = true;
        break;
    default: break;
    }
}

// The general table: body text, font table, style sheet, fields, information and text destinations.
TRVRTFErrorCode TRVRTFReader::ApplyGeneralProperty(int32_t action, int32_t param) {
    const PA a = static_cast<PA>(action);
    const TRTFrds rds = FState.rds;
    EC ec = EC::rtf_ec_OK;
    // Border and row actions are split off by range, so each of the two blocks of enumerators must
    // stay together; an action moved out of its block would fall through to the switch and do
    // nothing.
    if (a >= PA::CharBorder && a <= PA::BorderSpace) {
        ApplyBorderProperty(action, param);
        return ec;
    }
    if ((a >= PA::LastRow && a <= PA::TableBestWidth)) {
        ApplyRowProperty(action, param);
        return ec;
    }
    switch (a) {
    // Characters.
    case PA::Bold: SetStyle(FState.MutableCharProps().Style, TFontStyle::fsBold, param != 0); break;
    case PA::Italic: SetStyle(FState.MutableCharProps().Style, TFontStyle::fsItalic, param != 0); break;
    case PA::Strike: SetStyle(FState.MutableCharProps().Style, TFontStyle::fsStrikeOut, param != 0); break;
    case PA::Underline: {
        TRVRTFCharProperties& chars = FState.MutableCharProps();
        SetStyle(chars.Style, TFontStyle::fsUnderline, param != 0);
        // Plain underlining resets the line type, so a type set before, such as dotted, does not
        // come back with it.
        chars.UnderlineType = TRVRTFUnderlineType::rtf_rvut_Normal;
        break;
    }
    case PA::UnderlineType: {
        TRVRTFCharProperties& chars = FState.MutableCharProps();
        SetStyle(chars.Style, TFontStyle::fsUnderline, param != 0);
        // Zero removes the underline and keeps the type. A positive value outside the known types
        // still underlines, with the type in force before.
        if (param > 0) ToEnum(param, TRVRTFUnderlineType::rtf_rvut_ThickDashDotDotted, chars.UnderlineType);
        break;
    }
    case PA::UnderlineColor: GetColor(param, FState.MutableCharProps().UnderlineColor); break;
    case PA::CharBiDi: ToEnum(param, TRVRTFBiDiMode::rtf_bidi_RTL, FState.MutableCharProps().BiDiMode); break;
    case PA::CharScaleX: FState.MutableCharProps().CharScaleX = Clamp(param, 1, 1000); break;
    case PA::CharSpacing: FState.MutableCharProps().CharSpacingTw = RVRTFClampTwips(param); break;
    case PA::SScript: ToEnum(param, TRVRTFSScriptType::rtf_ss_Superscript, FState.MutableCharProps().SScriptType); break;
    case PA::Up: FState.MutableCharProps().VShiftPt = Clamp(param, -kMaxVShift, kMaxVShift); break;
    // Negated in 64 bits, since the lowest 32-bit value cannot be negated in 32.
    case PA::Down: FState.MutableCharProps().VShiftPt = Clamp(-static_cast<int64_t>(param), -kMaxVShift, kMaxVShift); break;
    case PA::Caps:
        if (param != 0) FState.MutableCharProps().StyleEx.Include(TRVRTFFontStyleEx::rtf_fs_AllCaps);
        else FState.MutableCharProps().StyleEx.Exclude(TRVRTFFontStyleEx::rtf_fs_AllCaps);
        break;
    case PA::FontSize: FState.MutableCharProps().Size = HalfPointsToSize(param); break;
    case PA::Color: GetColor(param, FState.MutableCharProps().Color); break;
    case PA::BackColor: {
        TRVRTFCharProperties& chars = FState.MutableCharProps();
        TColor color;
        // A highlight wins over the background colour: once FHighlight is 0 or more, this keyword
        // has no effect. The automatic colour is stored as no background.
        if (chars.FHighlight < 0 && GetColor(param, color)) chars.BackColor = color == clWindowText ? clNone : color;
        break;
    }
    case PA::Highlight: {
        TRVRTFCharProperties& chars = FState.MutableCharProps();
        // Stored whatever the conversion mode is, because it also decides whether later background
        // colours are accepted.
        chars.FHighlight = param;
        if (ConvertHighlight == TRVRTFHighlightConvert::rtf_hl_FixedColors) {
            // Number 0 and numbers above 16 have no fixed colour and clear the background.
            chars.BackColor = param >= 1 && param <= 16 ? kFixedHighlights[param] : clNone;
        } else if (ConvertHighlight == TRVRTFHighlightConvert::rtf_hl_ColorTable) {
            TColor color;
            if (GetColor(param, color)) chars.BackColor = color == clWindowText ? clNone : color;
        }
        break;
    }
    case PA::Language: FState.MutableCharProps().Language = static_cast<uint32_t>(std::max(0, param)); break;
    case PA::DefLanguage: FState.FDefLanguage = static_cast<uint32_t>(std::max(0, param)); break;
    case PA::Plain: {
        // The index is known once the font table has closed; before that the default font is
        // looked up by its number.
        int32_t font = FDefFontIndex >= 0 ? FDefFontIndex : FFontTable.GetFontIndex(FDefFontNumber, FDefFontNumber);
        FState.MutableCharProps().Reset(FState.FDefLanguage, font);
        break;
    }
    case PA::Font:
        if (rds == TRTFrds::rdsFontTable) {
            // A new \f in the font table ends the name of the font before it. The collected text
            // must be attached before Add, after which Last would be the new font. The final font
            // has no \f behind it and is finished in EndDestination.
            if (TRVRTFFont* font = FFontTable.Last()) AppendTmpTo(font->Name, DefCodePage);
            FTmpString.clear();
            FFontTable.Add(param, DefaultFontCharset());
        } else if (rds == TRTFrds::rdsStyleSheet) {
            // Directly in the style sheet destination the font belongs to the last style, not to
            // the running text.
            if (TRVRTFStyleSheetEntry* entry = FStyleSheet.Last())
                entry->CharProps.FontIndex = FFontTable.GetFontIndex(param, FDefFontNumber);
        } else {
            FState.MutableCharProps().FontIndex = FFontTable.GetFontIndex(param, FDefFontNumber);
        }
        break;
    case PA::AltFont: break;
    case PA::DefFont:
        // Accepted in the body only; EndDestination and \plain turn the number into a font index.
        if (rds == TRTFrds::rdsNorm) FDefFontNumber = param;
        break;
    case PA::Charset:
        if (rds == TRTFrds::rdsFontTable)
            if (TRVRTFFont* font = FFontTable.Last(); font && !font->CodePageGiven)
                font->Charset = param >= 256 || param < 0 ? 77 : static_cast<uint8_t>(param);
        break;
    case PA::FontCodePage:
        // \cpg names the font's code page outright; it wins over \fcharset. A code page without a
        // charset of its own (UTF-8, say) leaves the font as it is; the Mac Cyrillic ones give charset 89.
        if (rds == TRTFrds::rdsFontTable)
            if (TRVRTFFont* font = FFontTable.Last())
                if (const std::optional<uint8_t> charset = param == 10007 || param == int32_t(kRVRTFMacCyrillicCodePage)
                                                               ? std::optional<uint8_t>(MAC_CYRILLIC_CHARSET)
                                                               : CharsetOfCodePage(param);
                    charset && param > 2) {
                    font->Charset = *charset;
                    // From here on an \fcharset of this font is ignored, whichever side of \cpg it
                    // stands on.
                    font->CodePageGiven = true;
                }
        break;
    case PA::FontFamily:
        if (rds == TRTFrds::rdsFontTable)
            if (TRVRTFFont* font = FFontTable.Last()) ToEnum(param, TRVRTFFontFamily::rtf_ff_BiDi, font->Family);
        break;
    case PA::Hidden: return SetHidden(param != 0);
    case PA::UC: FState.MutableCharProps().FSkipAnsiCount = Clamp(param, 0, 1000000); break;
    case PA::Unicode: return HandleUnicodeKeyword(param);
    // Paragraphs.
    case PA::Pard:
        FState.MutableParaProps().Reset();
        // Together with Row, which clears it, this tells Cell that a paragraph was begun after a
        // nested table's last row.
        if (rds == TRTFrds::rdsNorm) FParaBegunAfterRow = true;
        break;
    case PA::LineSpacing: {
        TRVRTFParaProperties& para = FState.MutableParaProps();
        para.LineSpacing = RVRTFClampTwips(param);
        // Each new spacing value starts as a plain distance, so the keyword that makes it a
        // multiple has to come after it.
        para.LineSpacingMulti = false;
        break;
    }
    case PA::LineSpacingMulti: FState.MutableParaProps().LineSpacingMulti = param != 0; break;
    case PA::LeftIndent: FState.MutableParaProps().LeftIndentTw = RVRTFClampTwips(param); break;
    case PA::RightIndent: FState.MutableParaProps().RightIndentTw = RVRTFClampTwips(param); break;
    case PA::FirstIndent: FState.MutableParaProps().FirstIndentTw = RVRTFClampTwips(param); break;
    case PA::SpaceBefore: FState.MutableParaProps().SpaceBeforeTw = RVRTFClampTwips(param); break;
    case PA::SpaceAfter: FState.MutableParaProps().SpaceAfterTw = RVRTFClampTwips(param); break;
    case PA::Alignment: ToEnum(param, TRVRTFAlignment::rtf_al_Justify, FState.MutableParaProps().Alignment); break;
    case PA::ParaBiDi: ToEnum(param, TRVRTFBiDiMode::rtf_bidi_RTL, FState.MutableParaProps().BiDiMode); break;
    // Shifted by one so that 0 can mean body text: level 0 is stored as 1, and -1 as 0. The sum is
    // made in 64 bits so that the highest parameter does not overflow.
    case PA::OutlineLevel: FState.MutableParaProps().OutlineLevel = Clamp(int64_t(param) + 1, 0, 10); break;
    case PA::Keep: FState.MutableParaProps().KeepLinesTogether = true; break;
    case PA::KeepN: FState.MutableParaProps().KeepWithNext = true; break;
    case PA::PageBreakBefore: {
        // A paragraph of a table cell that starts a new page starts its row on that page.
        const TRVRTFParaProperties& para = FState.ParaProps();
        // The same depth that CheckTableNesting would aim for. The request waits in FRowPageBreaks
        // under that depth until the Row keyword picks it up.
        const int level = para.InTable && (!FState.FInNote || FNoteRowDefined) ? std::max(0, para.NestingLevel) : 0;
        if (rds == TRTFrds::rdsNorm && level > 0) {
            if (FRowPageBreaks.size() <= static_cast<size_t>(level)) FRowPageBreaks.resize(static_cast<size_t>(level) + 1);
            FRowPageBreaks[static_cast<size_t>(level)] = true;
        }
        break;
    }
    case PA::InTable: FState.MutableParaProps().InTable = true; break;
    case PA::Itap: {
        TRVRTFParaProperties& para = FState.MutableParaProps();
        para.NestingLevel = Clamp(param, 0, kMaxNestingLevel);
        // A depth above 0 implies a table even without \intbl; a depth of 0 leaves the table flag
        // as it is.
        if (param > 0) para.InTable = true;
        break;
    }
    case PA::NoTableEv: FState.MutableParaProps().NoTableEv = true; break;
    case PA::ParaColor: GetColor(param, FState.MutableParaProps().Color); break;
    case PA::ParaForeColor: GetColor(param, FState.MutableParaProps().ForeColor); break;
    case PA::Shading: FState.MutableParaProps().Shading = Clamp(param, 0, kMaxShading); break;
    case PA::TabPos: {
        TRVRTFParaProperties& para = FState.MutableParaProps();
        // The position completes a tab, and AddTab starts the next one. Alignment and leader are
        // therefore taken from the keywords in front of the position.
        para.CurrentTab().PositionTW = RVRTFClampTwips(param);
        para.AddTab();
        break;
    }
    case PA::TabAlign: ToEnum(param, TRVRTFTabAlign::rtf_tab_Decimal, FState.MutableParaProps().CurrentTab().Align); break;
    case PA::TabLeader: ToEnum(param, TRVRTFTabLeader::rtf_tl_EqualSign, FState.MutableParaProps().CurrentTab().Leader); break;
    case PA::ListTab: FState.MutableParaProps().CurrentTab().IsListTab = true; break;
    // Resolved to an index at once, so the override table has to be read before the text; an
    // unknown number gives -1.
    case PA::ListOverride: FState.MutableParaProps().ListOverrideIndex = FListOverrideTable.FindByNumber(param); break;
    // Zero-based, for the nine levels a list can have.
    case PA::ListLevel: FState.MutableParaProps().ListLevel = Clamp(param, 0, 8); break;
    // Sections and the document.
    case PA::Sectd: FState.MutableSectProps() = TRVRTFSectionProperties{}; break;
    case PA::Cols: FState.MutableSectProps().ColumnCount = Clamp(param, 1, 1000); break;
    case PA::PgnX: FState.MutableSectProps().PageNumberXTw = RVRTFClampTwips(param); break;
    case PA::PgnY: FState.MutableSectProps().PageNumberYTw = RVRTFClampTwips(param); break;
    case PA::HeaderY: FState.MutableSectProps().HeaderYTw = RVRTFClampTwips(param); break;
    case PA::FooterY: FState.MutableSectProps().FooterYTw = RVRTFClampTwips(param); break;
    case PA::SectBreak: ToEnum(param, TRVRTFSectionBreakType::rtf_sbk_Page, FState.MutableSectProps().SectionBreakType); break;
    case PA::PageNumFormat: ToEnum(param, TRVRTFPageNumberFormat::rtf_pg_LowerLetter, FState.MutableSectProps().PageNumberFormat); break;
    case PA::PaperW: FDocProps.PaperWidthTw = RVRTFClampTwips(param); break;
    case PA::PaperH: FDocProps.PaperHeightTw = RVRTFClampTwips(param); break;
    case PA::MargL: FDocProps.LeftMarginTw = RVRTFClampTwips(param); break;
    case PA::MargR: FDocProps.RightMarginTw = RVRTFClampTwips(param); break;
    case PA::MargT: FDocProps.TopMarginTw = RVRTFClampTwips(param); break;
    case PA::MargB: FDocProps.BottomMarginTw = RVRTFClampTwips(param); break;
    case PA::PgnStart: FDocProps.PageNumberStart = param; break;
    case PA::ViewScale: FDocProps.ViewScale = Clamp(param, 1, 10000); break;
    case PA::ViewZk:
        // Unlike most enumerated keywords, a bad value resets the setting here instead of keeping
        // the former one.
        if (!ToEnum(param, TRVRTFZoomKind::rtf_zk_BestFit, FDocProps.ZoomKind)) FDocProps.ZoomKind = TRVRTFZoomKind::rtf_zk_None;
        break;
    case PA::FacingP: FDocProps.FacingPages = true; break;
    case PA::MargMirror: FDocProps.MirrorMargins = true; break;
    case PA::Landscape: FDocProps.Landscape = true; break;
    case PA::FtnRestart: FDocProps.FootnotePageRestart = param != 0; break;
    case PA::AnsiCpg:
        if (param > 0) {
            FCodePage = static_cast<uint32_t>(param);
            // \ansicpg wins over \mac in either order: it overwrites the code page without a test,
            // and the flag makes a later \mac do nothing.
            FAnsiCpgSeen = true;
        }
        break;
    case PA::DocCharset:
        // \mac: the document's character set is the Macintosh one, unless \ansicpg said otherwise.
        if (!FAnsiCpgSeen) {
            FCodePage = static_cast<uint32_t>(param);
            FAnsiCpgSeen = true;
        }
        break;
    case PA::Page:
        if (OnRequiredPageBreak) {
            // Noted before the flush, which may close tables. Comparing it with the depth
            // afterwards shows whether this page break ended them.
            const int levels = FCurrentNestingLevel;
            ec = FlushRTFText(-1, true, true);
            if (ec != EC::rtf_ec_OK) return ec;
            OnRequiredPageBreak();
            // True only if the row end was the token just before, tables were open, and the flush
            // has closed all of them.
            FPageEndedTable = FRowEndToken + 1 == FTokens && levels > 0 && FCurrentNestingLevel == 0;
        }
        break;
    case PA::ChFtn:
        if (OnNote) {
            // A note's mark in the body ends the tables its paragraph is not in (a nested table just
            // before it in a cell, say), as its text would; the mark inside a note's text ends none.
            ec = FlushRTFText(-1, true, !FState.FInNote);
            if (ec != EC::rtf_ec_OK) return ec;
            // With the pending text already out, the mark is reported at its own place; the text
            // after it goes on in the same paragraph.
            FinalizePara();
            OnNote(TRVRTFNoteEventType::rtf_ne_Character, FPosition);
            FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
        }
        break;
    case PA::FtnAlt:
        // Meaningful only inside a note, which it turns into an end note.
        if (FState.FInNote && OnNote) OnNote(TRVRTFNoteEventType::rtf_ne_EndNote, FPosition);
        break;
    case PA::PnSecLvl:
        if (param < 1 || param > 11) return EC::rtf_ec_Exception;
        FSectionLevel = param;
        // Changing the destination sends the keywords that follow to ApplyNumberingProperty, which
        // uses FSectionLevel to find its target.
        FState.rds = TRTFrds::rdsPNSecLvl;
        break;
    // Rows and cells.
    case PA::Trowd:
        FState.MutableRowProps() = TRVRTFRowProperties{};
        // From now on CheckTableNesting honours the table flag of paragraphs in this note.
        if (FState.FInNote) FNoteRowDefined = true;
        break;
    case PA::Row:
        // The row is completed before any event, so that handlers see its final properties. The
        // nesting check comes next because it may close deeper tables, and the page break below
        // must be looked up at the depth of this row.
        CompleteRow();
        ec = CheckTableNesting(true);
        if (ec != EC::rtf_ec_OK) return ec;
        if (static_cast<size_t>(FCurrentNestingLevel) < FRowPageBreaks.size() &&
            FRowPageBreaks[static_cast<size_t>(FCurrentNestingLevel)]) {
            FState.MutableRowProps().PageBreakBefore = true;
            // Handed over once; the next row at this depth starts without it.
            FRowPageBreaks[static_cast<size_t>(FCurrentNestingLevel)] = false;
        }
        RaiseTable(TRVRTFTableEventKind::rvf_tbl_RowEnd);
        // Lets the Page keyword recognise a break that directly follows a row.
        FRowEndToken = FTokens;
        FParaBegunAfterRow = false;
        break;
    case PA::Cell: {
        // Taken before the nesting check, which may close tables nested in this cell; a smaller
        // depth afterwards means that one has just ended.
        const int levels = FCurrentNestingLevel;
        ec = CheckTableNesting(true);
        if (ec != EC::rtf_ec_OK) return ec;
        // The tables are settled first, so the last text of the cell lands in the cell and not in
        // a table nested before it.
        ec = FlushRTFText(-1, true, true);
        if (ec != EC::rtf_ec_OK) return ec;
        // The text after the cell's last paragraph (or line) mark is its last paragraph (or line), even
        // when it is empty; so is a paragraph begun after a table nested in the cell that ends here.
        ec = CloseOpenParagraph();
        if (ec == EC::rtf_ec_OK && FParaBegunAfterRow && FCurrentNestingLevel < levels) {
            // An empty paragraph is normally not reported, so it has to be forced. With depth 2
            // before and 1 now, a \pard after the nested row gives the cell one empty last
            // paragraph.
            FForceEvenEmptyNewLine = true;
            ec = ReportText(TRVRTFPosition::rtf_ts_ContinuePara);
        }
        if (ec != EC::rtf_ec_OK) return ec;
        // The next cell starts with a fresh paragraph and no memory of this one, so all three are
        // reset before the cell end is raised.
        FPosition = TRVRTFPosition::rtf_ts_NewPara;
        FParaMarkOpen = false;
        FParaBegunAfterRow = false;
        RaiseTable(TRVRTFTableEventKind::rvf_tbl_CellEnd);
        break;
    }
    default:
        break;
    }
    return ec;
}

// The end of a destination ----------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::EndDestination(const TRVRTFReaderState& closing) {
    // Uses the state of the group that is closing, since its destination decides what has to be
    // finished. Pictures, object data and fields return their own error codes.
    switch (closing.rds) {
    case TRTFrds::rdsFontTable:
        // Completes the name of the last font, which no further \f has done. This must come before
        // the suffixes are removed, or that name would miss the step.
        if (TRVRTFFont* font = FFontTable.Last()) AppendTmpTo(font->Name, DefCodePage);
        FTmpString.clear();
        FFontTable.RemoveCharsetSuffixes();
        // All fonts are known now, so the default number can be resolved once; \plain then uses
        // the index.
        if (FFontTable.Count() > 0) FDefFontIndex = FFontTable.GetFontIndex(FDefFontNumber, FDefFontNumber);
        break;
    case TRTFrds::rdsBmkStart:
        AppendTmpTo(FBmkStartName, GetCurrentCodePage());
        if (OnBookmarkStart) OnBookmarkStart(FBmkStartName);
        // Emptied so that the next bookmark does not start with this name.
        FBmkStartName.clear();
        break;
    case TRTFrds::rdsAuthor: AppendTmpTo(FDocProps.Author, DefCodePage); break;
    case TRTFrds::rdsTitle: AppendTmpTo(FDocProps.Title, DefCodePage); break;
    case TRTFrds::rdsDocComm: AppendTmpTo(FDocProps.Comments, DefCodePage); break;
    case TRTFrds::rdsPict: return EndPicture();
    case TRTFrds::rdsObjData: return EndObjectData();
    // The object outlives its data group, where it was reported, and is released only with the
    // enclosing group.
    case TRTFrds::rdsObject: FObject.reset(); break;
    case TRTFrds::rdsFldInst: return EndFieldInstruction(closing);
    case TRTFrds::rdsField: return EndField();
    case TRTFrds::rdsListLevelText:
        // The length prefix can be applied only when the whole text has been read, hence at the
        // end of the group and not while characters arrive.
        if (TRVRTFList97* list = FListTable.Last(); list && list->Count() > 0) list->Items(list->Count() - 1).CutText();
        break;
    case TRTFrds::rdsListLevelNumbers:
        if (TRVRTFList97* list = FListTable.Last(); list && list->Count() > 0) list->Items(list->Count() - 1).CutNumbers();
        break;
    default:
        break;
    }
    return EC::rtf_ec_OK;
}

} // namespace brimlow

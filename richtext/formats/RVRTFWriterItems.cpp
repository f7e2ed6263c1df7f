// The RTF of the item kinds that write their own: breaks, tabs, labels, sequence fields, notes and
// note references, list markers and controls.
#include "platform/core/CodePage.h"
#include "richtext/formats/RVRTFWriter.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVBreakItem.h"
#include "richtext/model/RVControlItem.h"
#include "richtext/model/RVLabelItem.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVNote.h"
#include "richtext/model/RVSeqItem.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTabItem.h"

namespace brimlow {

namespace {

int DefCodePageOf(const TCustomRVData& rvData) {
    const TRVStyle* style = rvData.GetRVStyle();
    return style ? style->DefCodePage() : 0;
}

} // namespace

void TRVBreakItemInfo::FillRTFTables(TRVColorList& colorList, TRVIntegerList&, TCustomRVData&) {
    colorList.AddUnique(Color);
}

// A horizontal line is an empty paragraph with a bottom border. What follows it ends that paragraph
// (the next paragraph's "\\par", the end of the document, of a cell or of a note text), as it ends any
// other: a "\\par" of its own would leave an empty paragraph after it.
void TRVBreakItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData&, int, int level, TRVRTFTables& tables) {
    const std::string nesting = level == 0 ? std::string() : level == 1 ? std::string("\\intbl\\itap1")
                                                                        : "\\itap" + std::to_string(level);
    WriteRTF(stream, "\\pard" + nesting + "\\plain\\fs6\\brdrb\\brdrs\\brdrw" + std::to_string(tables.Twips(LineWidth)) +
                         "\\brdrcf" + std::to_string(tables.ColorIndex(Color)));
}

void TRVTabItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData&, int, int, TRVRTFTables&) {
    WriteRTF(stream, "\\tab ");
}

void TRVLabelItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData& rvData, int, int, TRVRTFTables& tables) {
    WriteRTF(stream, MakeRTFTextW(Text, rvData.GetStyleCodePage(GetTextStyleNo()), tables.DuplicateUnicode, false, false));
}

void TRVSeqItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData& rvData, int, int, TRVRTFTables& tables) {
    const int codePage = DefCodePageOf(rvData);
    std::string type;
    switch (GetNumberType()) {
    case TRVSeqType::rvseqDecimal: break;
    case TRVSeqType::rvseqLowerAlpha: type = " \\\\* alphabetic"; break;
    case TRVSeqType::rvseqUpperAlpha: type = " \\\\* ALPHABETIC"; break;
    case TRVSeqType::rvseqLowerRoman: type = " \\\\* roman"; break;
    case TRVSeqType::rvseqUpperRoman: type = " \\\\* ROMAN"; break;
    }
    const std::string restart = Reset ? " \\\\r " + std::to_string(StartFrom) : std::string();
    WriteRTF(stream, "{\\field{\\*\\fldinst {SEQ " + MakeRTFTextWDef(SeqName, codePage, tables.DuplicateUnicode) + type +
                         restart + " \\\\* MERGEFORMAT }}{\\fldrslt {" +
                         MakeRTFTextWDef(Text, codePage, tables.DuplicateUnicode) + "}}}");
}

void TCustomRVNoteItemInfo::FillRTFTables(TRVColorList& colorList, TRVIntegerList& listOverrideCountList,
                                          TCustomRVData&) {
    Document().MakeRTFTables(colorList, listOverrideCountList, false);
}

void TCustomRVNoteItemInfo::SaveRTF(TStream& stream, StringView path, TCustomRVData&, int, int, TRVRTFTables& tables) {
    WriteRTF(stream, std::string("\\chftn{\\footnote") + RTFNoteSuffix());
    // The note text is written like a header: at nesting level 0 of its own, so its paragraphs do not
    // claim to lie in a table cell.
    Document().SaveRTFToStream(stream, path, false, 0, clNone, nullptr, &tables, false, nullptr, nullptr);
    WriteRTF(stream, "}");
}

void TRVNoteReferenceItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData&, int, int, TRVRTFTables&) {
    WriteRTF(stream, "\\chftn ");
}

void TRVMarkerItemInfo::FillRTFTables(TRVColorList&, TRVIntegerList& listOverrideCountList, TCustomRVData& rvData) {
    if (!Reset || ListNo < 0 || Level < 0 || ListNo >= listOverrideCountList.Count()) return;
    const TRVListLevel* level = GetLevelInfo(rvData.GetRVStyle());
    if (!level || !level->HasNumbering() || level->ListType() == TRVListType::rvlstImageListCounter) return;
    listOverrideCountList.SetItem(ListNo, listOverrideCountList[ListNo] + 1);
}

void TRVMarkerItemInfo::SaveRTF(TStream& stream, StringView, TCustomRVData& rvData, int, int, TRVRTFTables& tables) {
    WriteRTFListMarker(stream, *this, rvData, tables);
}

void TRVControlItemInfo::SaveRTF(TStream& stream, StringView path, TCustomRVData& rvData, int, int, TRVRTFTables&) {
    const String text = rvData.SaveComponentToFile(path, Control.get(), TRVSaveFormat::rvsfRTF);
    WriteRTF(stream, StringToAnsi(text));
}

} // namespace brimlow

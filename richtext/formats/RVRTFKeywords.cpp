/*
 * Maps each RTF control word the reader knows to a row telling the parser what kind of thing it is
 * and which value goes with it. Small constexpr builders fill kTable in listing order, so a row
 * states its meaning once and needs no code of its own. On the first look-up SortedTable copies
 * the rows, sorts them and builds an open-addressing hash index over the sorted copy. Both public
 * functions go through Sorted(), so they share that one table, which is read-only once built. A
 * look-up hashes the word, walks the index from that slot and returns a pointer to the row, or
 * null when it reaches an empty slot.
 */
#include "richtext/formats/RVRTFKeywords.h"

#include <algorithm>
#include <array>

namespace brimlow {

namespace {

using K = TRVRTFKeywordType;
using A = TRVRTFKeywordAffect;
using D = TRVRTFDestAction;
using P = TRVRTFPropAction;

// A character row: Code is the character itself, so \par gives 10 and \bullet gives 149. DefValue
// stays 0 because the character does not depend on a parameter.
constexpr TRVRTFKeyword Ch(std::string_view k, int32_t code) { return {k, 0, false, K::rtf_kwd_Char, code, A::rtf_af_None}; }
// Two characters travel in one row: DefValue carries the UTF-16 unit and Code the 8-bit fallback.
// \emdash holds 8212 with 151, while \emspace holds 8195 with 32, an ordinary space. Swapping the
// two arguments would still compile, so keep the order when adding a row.
constexpr TRVRTFKeyword Wide(std::string_view k, int32_t ch, int32_t fallback) {
    return {k, ch, false, K::rtf_kwd_WideChar, fallback, A::rtf_af_None};
}
// Code must be read together with Kind, because the enumerations overlap: 0 is D::Skip in a
// destination row, P::Bold in a property row and kRVRTFSpecBin in a special row. Inserting an
// enumerator therefore renumbers the codes consistently, as rows are built from the names and not
// from literals.
constexpr TRVRTFKeyword Dest(std::string_view k, D d) { return {k, 0, false, K::rtf_kwd_Dest, int32_t(d), A::rtf_af_None}; }
// Code is one of the kRVRTFSpec constants. These rows are for words that change how the following
// input is read: \' takes hex digits, \bin announces raw data and \* marks a group that may be
// skipped.
constexpr TRVRTFKeyword Spec(std::string_view k, int32_t code) { return {k, 0, false, K::rtf_kwd_Spec, code, A::rtf_af_None}; }
// Properties: Prop (no default), Def (default value), Fix (the value is fixed); the C and Q forms
// change character or paragraph formatting.
constexpr TRVRTFKeyword Prop(std::string_view k, P p) { return {k, 0, false, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_None}; }
// UseDefault stays false, so v only stands in for a missing parameter: \margl alone means 1800,
// while \margl720 means 720. Use this form when the parameter is optional but its absence does not
// mean 0.
constexpr TRVRTFKeyword Def(std::string_view k, int32_t v, P p) { return {k, v, false, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_None}; }
// Lets several keywords share one action and differ only in the value, which a written parameter
// cannot override. \clvertalt, \clvertalb and \clvertalc all map to P::CellVAlign with 0, 1 and 2,
// so the code handling the property needs one case instead of three.
constexpr TRVRTFKeyword Fix(std::string_view k, int32_t v, P p) { return {k, v, true, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_None}; }
// With no parameter the value is 0, so a bare \cf selects colour 0. The C in the name sets
// rtf_af_CharProp, which makes the text collected so far go out with its old formatting; a
// character property built with the plain form would lose that step.
constexpr TRVRTFKeyword PropC(std::string_view k, P p) { return {k, 0, false, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_CharProp}; }
// The usual form for switches: \b yields 1 and turns bold on, \b0 yields 0 and turns it off. It
// also serves measures with a customary size, such as \fs with 24 or \charscalex with 100.
constexpr TRVRTFKeyword DefC(std::string_view k, int32_t v, P p) { return {k, v, false, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_CharProp}; }
constexpr TRVRTFKeyword FixC(std::string_view k, int32_t v, P p) { return {k, v, true, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_CharProp}; }
// Marks the row as a paragraph change through rtf_af_ParaProp, a different flag from the character
// one, so the two kinds can be told apart without looking at the action. The value is 0 when no
// number is written, as for a bare \li.
constexpr TRVRTFKeyword PropQ(std::string_view k, P p) { return {k, 0, false, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_ParaProp}; }
// The default need not be a switch value: \outlinelevel without a number yields -1, which an
// explicit \outlinelevel0 cannot be confused with, and \sl without a number yields 240.
constexpr TRVRTFKeyword DefQ(std::string_view k, int32_t v, P p) { return {k, v, false, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_ParaProp}; }
// Alignment shows the pattern: \ql, \qr, \qc and \qj give 0, 1, 2 and 3 for the one action
// P::Alignment. The paragraph border words use the side numbers 0 left, 1 top, 2 right and 3
// bottom, the same numbering as the row and cell border words.
constexpr TRVRTFKeyword FixQ(std::string_view k, int32_t v, P p) { return {k, v, true, K::rtf_kwd_Prop, int32_t(p), A::rtf_af_ParaProp}; }

// The border style travels in DefValue, since Code is already taken by P::BorderType. The code
// handling the property has to cast the number back to the enumeration.
constexpr int32_t Brdr(TRVRTFBorderType t) { return static_cast<int32_t>(t); }
using B = TRVRTFBorderType;
constexpr int32_t Ul(TRVRTFUnderlineType t) { return static_cast<int32_t>(t); }
using U = TRVRTFUnderlineType;
// Picture formats go through Fix, so a number after the keyword, as in \wmetafile8, would be
// dropped. That is why \wmetafile has its own action, P::WMetafile, and passes its parameter on.
constexpr int32_t Pict(TRVRTFPictureType t) { return static_cast<int32_t>(t); }
using PT = TRVRTFPictureType;
// Every object kind shares P::ObjType, with the enumerator as a fixed value, so supporting a
// further kind takes a row here and no new property action.
constexpr int32_t Obj(TRVRTFObjectType t) { return static_cast<int32_t>(t); }
using OT = TRVRTFObjectType;

// In the order of the control-word listing this reader was written from; sorted on first use.
constexpr std::array<TRVRTFKeyword, 396> kTable{{
    Ch("\n", 10), Ch("\r", 10), Spec("'", kRVRTFSpecHex), Spec("*", kRVRTFSpecSkipDest), Wide("-", 173, 173),
    Ch("\\", 92), Wide("_", 8209, 45),
    PropQ("absnoovrlp", P::NoTableEv), Prop("additive", P::Additive), Prop("af", P::AltFont),
    Prop("ansicpg", P::AnsiCpg), Dest("author", D::Author), DefC("b", 1, P::Bold), Spec("bin", kRVRTFSpecBin),
    Dest("bkmkstart", D::BkmkStart), Prop("blue", P::Blue), FixQ("brdrb", 3, P::ParaBorderSide),
    Prop("brdrcf", P::BorderColor), Fix("brdrdash", Brdr(B::rtf_brdr_Dash), P::BorderType),
    Fix("brdrdashd", Brdr(B::rtf_brdr_DotDash), P::BorderType),
    Fix("brdrdashdd", Brdr(B::rtf_brdr_DotDotDash), P::BorderType),
    Fix("brdrdashdotstr", Brdr(B::rtf_brdr_Striped), P::BorderType),
    Fix("brdrdashsm", Brdr(B::rtf_brdr_DashSmall), P::BorderType),
    Fix("brdrdb", Brdr(B::rtf_brdr_Double), P::BorderType), Fix("brdrdot", Brdr(B::rtf_brdr_Dot), P::BorderType),
    Fix("brdremboss", Brdr(B::rtf_brdr_Emboss), P::BorderType),
    Fix("brdrengrave", Brdr(B::rtf_brdr_Emboss), P::BorderType),
    Fix("brdrhair", Brdr(B::rtf_brdr_Hairline), P::BorderType),
    Fix("brdrinset", Brdr(B::rtf_brdr_Inset), P::BorderType), FixQ("brdrl", 0, P::ParaBorderSide),
    Fix("brdrnone", Brdr(B::rtf_brdr_None), P::BorderType),
    Fix("brdroutset", Brdr(B::rtf_brdr_Outset), P::BorderType), FixQ("brdrr", 2, P::ParaBorderSide),
    Fix("brdrs", Brdr(B::rtf_brdr_SingleThickness), P::BorderType),
    Fix("brdrsh", Brdr(B::rtf_brdr_Shadow), P::BorderType), FixQ("brdrt", 1, P::ParaBorderSide),
    Fix("brdrth", Brdr(B::rtf_brdr_DoubleThickness), P::BorderType),
    Fix("brdrthtnlg", Brdr(B::rtf_brdr_ThickThinLarge), P::BorderType),
    Fix("brdrthtnmg", Brdr(B::rtf_brdr_ThickThinMed), P::BorderType),
    Fix("brdrthtnsg", Brdr(B::rtf_brdr_ThickThinSmall), P::BorderType),
    Fix("brdrtnthlg", Brdr(B::rtf_brdr_ThinThickLarge), P::BorderType),
    Fix("brdrtnthmg", Brdr(B::rtf_brdr_ThinThickMed), P::BorderType),
    Fix("brdrtnthsg", Brdr(B::rtf_brdr_ThinThickSmall), P::BorderType),
    Fix("brdrtnthtnlg", Brdr(B::rtf_brdr_ThinThickThinLarge), P::BorderType),
    Fix("brdrtnthtnmg", Brdr(B::rtf_brdr_ThinThickThinMed), P::BorderType),
    Fix("brdrtnthtnsg", Brdr(B::rtf_brdr_ThinThickThinSmall), P::BorderType),
    Fix("brdrtriple", Brdr(B::rtf_brdr_Triple), P::BorderType), Def("brdrw", 1, P::BorderWidth),
    Fix("brdrwavy", Brdr(B::rtf_brdr_Wavy), P::BorderType),
    Fix("brdrwavydb", Brdr(B::rtf_brdr_DoubleWavy), P::BorderType), Prop("brsp", P::BorderSpace),
    Ch("bullet", 149), Dest("buptim", D::Skip), DefC("caps", 1, P::Caps), PropQ("cbpat", P::ParaColor),
    Fix("cell", 0, P::Cell), Prop("cellx", P::CellX), PropC("cf", P::Color), PropQ("cfpat", P::ParaForeColor),
    DefC("charscalex", 100, P::CharScaleX), Prop("chbrdr", P::CharBorder), PropC("chcbpat", P::BackColor),
    Prop("chftn", P::ChFtn), Fix("clbrdrb", 3, P::CellBorderSide), Fix("clbrdrl", 0, P::CellBorderSide),
    Fix("clbrdrr", 2, P::CellBorderSide), Fix("clbrdrt", 1, P::CellBorderSide), Prop("clcbpat", P::CellColor),
    Prop("clcbpatraw", P::CellColor), Prop("clcfpat", P::CellForeColor), Prop("clftsWidth", P::CellWidthType),
    Fix("clmgf", 1, P::CellHMerge), Fix("clmrg", 2, P::CellHMerge),
    // Cell padding as office programs write it: \clpadl is the top side and \clpadt the left one.
    Prop("clpadb", P::CellPaddB), Prop("clpadfb", P::CellUsePaddB), Prop("clpadfl", P::CellUsePaddT),
    Prop("clpadfr", P::CellUsePaddR), Prop("clpadft", P::CellUsePaddL), Prop("clpadl", P::CellPaddT),
    Prop("clpadr", P::CellPaddR), Prop("clpadt", P::CellPaddL), Prop("clshdng", P::CellShading),
    Fix("clvertalb", 1, P::CellVAlign), Fix("clvertalc", 2, P::CellVAlign), Fix("clvertalt", 0, P::CellVAlign),
    Fix("clvmgf", 1, P::CellVMerge), Fix("clvmrg", 2, P::CellVMerge), Prop("clwWidth", P::CellWidth),
    Dest("colortbl", D::ColorTbl), Def("cols", 1, P::Cols), Dest("comment", D::Skip), Prop("cpg", P::FontCodePage),
    Dest("creatim", D::Skip),
    Prop("cs", P::CharStyleNumber), Prop("deff", P::DefFont), Prop("deflang", P::DefLanguage),
    Fix("dibitmap", Pict(PT::rtf_pict_DIB), P::PicType), DefC("dn", 6, P::Down), Dest("doccomm", D::DocComm),
    Prop("ds", P::SectStyleNumber), Wide("emdash", 8212, 151), Fix("emfblip", Pict(PT::rtf_pict_EMF), P::PicType),
    Wide("emspace", 8195, 32), Wide("endash", 8211, 150), Wide("enspace", 8194, 32),
    PropC("expndtw", P::CharSpacing), PropC("f", P::Font), Fix("facingp", 1, P::FacingP),
    Fix("fbidi", 7, P::FontFamily), Prop("fcharset", P::Charset), Fix("fdecor", 5, P::FontFamily),
    PropQ("fi", P::FirstIndent), Dest("field", D::Field), Dest("fldinst", D::FldInst),
    Dest("fldrslt", D::FldRslt), Fix("fmodern", 3, P::FontFamily), Fix("fnil", 0, P::FontFamily),
    Dest("fonttbl", D::FontTbl), Dest("footer", D::Footer), Dest("footerf", D::Skip), Dest("footerl", D::Skip),
    Dest("footerr", D::Footer), Def("footery", 720, P::FooterY), Dest("footnote", D::Footnote),
    Fix("froman", 1, P::FontFamily), DefC("fs", 24, P::FontSize), Fix("fscript", 4, P::FontFamily),
    Fix("fswiss", 2, P::FontFamily), Fix("ftech", 6, P::FontFamily), Prop("ftnalt", P::FtnAlt),
    Dest("ftncn", D::Skip), Fix("ftnrestart", 0, P::FtnRestart), Fix("ftnrstcont", 0, P::FtnRestart),
    Fix("ftnrstpg", 1, P::FtnRestart), Dest("ftnsep", D::Skip), Dest("ftnsepc", D::Skip),
    Prop("green", P::Green), Dest("header", D::Header), Dest("headerf", D::Skip), Dest("headerl", D::Skip),
    Dest("headerr", D::Header), Def("headery", 720, P::HeaderY), PropC("highlight", P::Highlight),
    DefC("i", 1, P::Italic), DefQ("ilvl", 1, P::ListLevel), Dest("info", D::Info), PropQ("intbl", P::InTable),
    DefQ("itap", 1, P::Itap), PropQ("jclisttab", P::ListTab), Fix("jpegblip", Pict(PT::rtf_pict_JPEG), P::PicType),
    FixQ("keep", 1, P::Keep), FixQ("keepn", 1, P::KeepN), Dest("keywords", D::Skip),
    Fix("landscape", 1, P::Landscape), PropC("lang", P::Language), Prop("lastrow", P::LastRow),
    Wide("ldblquote", 8220, 147), Prop("levelfollow", P::LevelFollow), Prop("levelindent", P::LevelIndent),
    Prop("leveljc", P::LevelJc), Def("levellegal", 1, P::LevelLegal), Prop("levelnfc", P::LevelNfc),
    Def("levelnorestart", 1, P::LevelNoRestart), Dest("levelnumbers", D::LevelNumbers),
    Def("levelold", 1, P::LevelOld), Prop("levelspace", P::LevelSpace), Def("levelstartat", 1, P::LevelStartAt),
    Dest("leveltext", D::LevelText), Dest("lfolevel", D::LfoLevel), PropQ("li", P::LeftIndent),
    Ch("line", 13), Dest("list", D::List), Prop("listid", P::ListId), Dest("listlevel", D::ListLevel),
    Dest("listname", D::ListName), Dest("listoverride", D::ListOverride),
    Prop("listoverridecount", P::ListOverrideCount), Prop("listoverridestartat", P::ListOverrideStartAt),
    Dest("listoverridetable", D::LOTable), Def("listsimple", 1, P::ListSimple), Dest("listtable", D::ListTable),
    Dest("listtext", D::Skip), Wide("lquote", 8216, 145), DefQ("ls", 1, P::ListOverride),
    FixC("ltrch", 1, P::CharBiDi), FixQ("ltrpar", 1, P::ParaBiDi),
    Fix("mac", 10000, P::DocCharset), Fix("macpict", Pict(PT::rtf_pict_MacPict), P::PicType), Def("margb", 1440, P::MargB),
    Def("margl", 1800, P::MargL), Fix("margmirror", 1, P::MargMirror), Def("margr", 1800, P::MargR),
    Def("margt", 1440, P::MargT), Fix("nestcell", 1, P::Cell), Fix("nestrow", 1, P::Row),
    Dest("nesttableprops", D::NestTableProps), Dest("nonesttables", D::Skip), Dest("nonshppict", D::NonShpPict),
    FixC("nosupersub", 0, P::SScript), Fix("objautlink", Obj(OT::rtf_obj_AutLink), P::ObjType),
    Dest("objdata", D::ObjData), Dest("object", D::Object), Fix("objemb", Obj(OT::rtf_obj_Emb), P::ObjType),
    Prop("objh", P::ObjH), Fix("objhtml", Obj(OT::rtf_obj_HTML), P::ObjType),
    Fix("objicemb", Obj(OT::rtf_obj_ICEmb), P::ObjType), Fix("objlink", Obj(OT::rtf_obj_Link), P::ObjType),
    Fix("objocx", Obj(OT::rtf_obj_OCX), P::ObjType), Fix("objpub", Obj(OT::rtf_obj_Pub), P::ObjType),
    Fix("objsub", Obj(OT::rtf_obj_Sub), P::ObjType), Prop("objw", P::ObjW), Dest("operator", D::Skip),
    DefQ("outlinelevel", -1, P::OutlineLevel), Prop("page", P::Page), FixQ("pagebb", 1, P::PageBreakBefore),
    Def("paperh", 15480, P::PaperH), Def("paperw", 12240, P::PaperW), Ch("par", 10), PropQ("pard", P::Pard),
    Fix("pgndec", 0, P::PageNumFormat),
    Fix("pgnlcltr", 4, P::PageNumFormat), Fix("pgnlcrm", 2, P::PageNumFormat), Def("pgnstart", 1, P::PgnStart),
    Fix("pgnucltr", 3, P::PageNumFormat), Fix("pgnucrm", 1, P::PageNumFormat), Prop("pgnx", P::PgnX),
    Prop("pgny", P::PgnY), Prop("picbmp", P::PicBmp), Prop("pich", P::PicH), Prop("pichgoal", P::PicHGoal),
    Prop("picscalex", P::PicScaleX), Prop("picscaley", P::PicScaleY), Dest("pict", D::Pict),
    Prop("picw", P::PicW), Prop("picwgoal", P::PicWGoal), PropC("plain", P::Plain),
    Fix("pmmetafile", Pict(PT::rtf_pict_PmMetafile), P::PicType), Dest("pn", D::PN), Def("pnb", 1, P::PnBold),
    Prop("pncf", P::PnColor), Fix("pndec", 1, P::PnType), Prop("pnf", P::PnFont), Prop("pnfs", P::PnFontSize),
    Fix("pngblip", Pict(PT::rtf_pict_PNG), P::PicType), Prop("pnhang", P::PnHang), Def("pni", 1, P::PnItalic),
    Prop("pnindent", P::PnIndent), Fix("pnlcltr", 2, P::PnType), Fix("pnlcrm", 4, P::PnType),
    Def("pnlvl", 1, P::PnLevel), Fix("pnlvlblt", 11, P::PnLevel), Fix("pnlvlbody", 10, P::PnLevel),
    Fix("pnqc", 2, P::PnAlign), Fix("pnql", 0, P::PnAlign), Fix("pnqr", 1, P::PnAlign),
    Def("pnseclvl", 1, P::PnSecLvl), Prop("pnsp", P::PnSpace), Def("pnstart", 1, P::PnStart),
    Def("pnstrike", 1, P::PnStrike), Dest("pntext", D::Skip), Dest("pntxta", D::PNTextAfter),
    Dest("pntxtb", D::PNTextBefore), Fix("pnucltr", 3, P::PnType), Fix("pnucrm", 5, P::PnType),
    Def("pnul", 1, P::PnUnderline), Def("pnuld", 1, P::PnUnderline), Def("pnuld", 1, P::PnUnderline),
    Def("pnuldash", 1, P::PnUnderline), Def("pnuldashd", 1, P::PnUnderline), Def("pnuldashdd", 1, P::PnUnderline),
    Def("pnuldb", 1, P::PnUnderline), Def("pnulhair", 1, P::PnUnderline), Fix("pnulnone", 0, P::PnUnderline),
    Def("pnulth", 1, P::PnUnderline), Def("pnulw", 1, P::PnUnderline), Def("pnulwave", 1, P::PnUnderline),
    Dest("printim", D::Skip), Dest("private1", D::Skip), FixQ("qc", 2, P::Alignment), FixQ("qj", 3, P::Alignment),
    FixQ("ql", 0, P::Alignment), Wide("qmspace", 8197, 32), FixQ("qr", 1, P::Alignment),
    Wide("rdblquote", 8221, 148), Prop("red", P::Red), Dest("result", D::Result), Dest("revtim", D::Skip),
    PropQ("ri", P::RightIndent), Prop("ravedovecbh", P::CellBestHeight), Prop("ravedovecbw", P::CellBestWidth),
    Prop("ravedovetbw", P::TableBestWidth), Fix("row", 0, P::Row), Wide("rquote", 8217, 146),
    FixC("rtlch", 2, P::CharBiDi), FixQ("rtlpar", 2, P::ParaBiDi), Dest("rxe", D::Skip),
    Prop("s", P::StyleNumber), PropQ("sa", P::SpaceAfter), PropQ("sb", P::SpaceBefore),
    Prop("sbasedon", P::BasedOn), Fix("sbkcol", 1, P::SectBreak), Fix("sbkeven", 2, P::SectBreak),
    Fix("sbknone", 0, P::SectBreak), Fix("sbkodd", 3, P::SectBreak), Fix("sbkpage", 4, P::SectBreak),
    Ch("sect", 10), Prop("sectd", P::Sectd), PropQ("shading", P::Shading), Prop("shidden", P::StyleHidden),
    Dest("shppict", D::ShpPict), DefQ("sl", 240, P::LineSpacing), DefQ("slmult", 1, P::LineSpacingMulti),
    Prop("snext", P::Next), DefC("strike", 1, P::Strike), Dest("stylesheet", D::StyleSheet),
    FixC("sub", 1, P::SScript), Dest("subject", D::Skip), FixC("super", 2, P::SScript), Ch("tab", 9),
    Dest("tc", D::Skip), Dest("title", D::Title), FixQ("tldot", 1, P::TabLeader), FixQ("tleq", 5, P::TabLeader),
    FixQ("tlhyph", 3, P::TabLeader), FixQ("tlmdot", 2, P::TabLeader), FixQ("tlth", 4, P::TabLeader),
    FixQ("tlul", 4, P::TabLeader), FixQ("tqc", 2, P::TabAlign), FixQ("tqdec", 3, P::TabAlign),
    FixQ("tqr", 1, P::TabAlign), Fix("trbrdrb", 3, P::RowBorderSide), Prop("trbrdrh", P::OtherBorder),
    Fix("trbrdrl", 0, P::RowBorderSide), Fix("trbrdrr", 2, P::RowBorderSide), Fix("trbrdrt", 1, P::RowBorderSide),
    Prop("trbrdrv", P::OtherBorder), Prop("trftsWidth", P::RowWidthType), Prop("trgaph", P::RowGapH),
    Def("trautofit", 1, P::RowAutoFit), Prop("trhdr", P::RowHeading), Fix("trkeep", 1, P::RowKeep),
    Prop("trleft", P::RowLeft), Prop("trowd", P::Trowd),
    Prop("trpaddb", P::RowPaddB), Prop("trpaddfb", P::RowUsePaddB), Prop("trpaddfl", P::RowUsePaddL),
    Prop("trpaddfr", P::RowUsePaddR), Prop("trpaddft", P::RowUsePaddT), Prop("trpaddl", P::RowPaddL),
    Prop("trpaddr", P::RowPaddR), Prop("trpaddt", P::RowPaddT), Fix("trqc", 2, P::RowAlign),
    Fix("trql", 0, P::RowAlign), Fix("trqr", 1, P::RowAlign), Prop("trrh", P::RowHeight),
    Prop("trspdb", P::RowSpdB), Prop("trspdfb", P::RowUseSpdB), Prop("trspdfl", P::RowUseSpdL),
    Prop("trspdfr", P::RowUseSpdR), Prop("trspdft", P::RowUseSpdT), Prop("trspdl", P::RowSpdL),
    Prop("trspdr", P::RowSpdR), Prop("trspdt", P::RowSpdT), Prop("trwWidth", P::RowWidth),
    PropQ("tx", P::TabPos), Prop("u", P::Unicode), Def("uc", 1, P::UC), Dest("ud", D::Ud),
    DefC("ul", 1, P::Underline), PropC("ulc", P::UnderlineColor),
    DefC("uld", Ul(U::rtf_rvut_Dotted), P::UnderlineType), DefC("uldash", Ul(U::rtf_rvut_Dashed), P::UnderlineType),
    DefC("uldashd", Ul(U::rtf_rvut_DashDotted), P::UnderlineType),
    DefC("uldashdd", Ul(U::rtf_rvut_DashDotDotted), P::UnderlineType),
    DefC("uldb", Ul(U::rtf_rvut_Double), P::UnderlineType),
    DefC("ulldash", Ul(U::rtf_rvut_LongDashed), P::UnderlineType), FixC("ulnone", 0, P::Underline),
    DefC("ulth", Ul(U::rtf_rvut_Thick), P::UnderlineType),
    DefC("ulthd", Ul(U::rtf_rvut_ThickDotted), P::UnderlineType),
    DefC("ulthdash", Ul(U::rtf_rvut_ThickDashed), P::UnderlineType),
    DefC("ulthdashd", Ul(U::rtf_rvut_ThickDashDotted), P::UnderlineType),
    DefC("ulthdashdd", Ul(U::rtf_rvut_ThickDashDotDotted), P::UnderlineType),
    DefC("ulthldash", Ul(U::rtf_rvut_ThickLongDashed), P::UnderlineType), DefC("up", 6, P::Up),
    Dest("upr", D::Upr), Def("v", 1, P::Hidden), Def("viewscale", 100, P::ViewScale), Prop("viewzk", P::ViewZk),
    Fix("wbitmap", Pict(PT::rtf_pict_DDB), P::PicType), Prop("wbmbitspixel", P::WBMBitsPixel),
    Prop("wbmplanes", P::WBMPlanes), Prop("wbmwidthbytes", P::WBMWidthBytes), Prop("wmetafile", P::WMetafile),
    Ch("{", 123), Ch("}", 125), Ch("~", 160),
}};

// The sorted rows, and a hash index over them (the first row of each keyword): look-ups hash the
// keyword once and compare one or two entries instead of bisecting.
struct SortedTable {
    // Masking with kSlots - 1 only equals a modulo while this is a power of two. There must also
    // be more slots than distinct keywords, because both probe loops rely on meeting an empty
    // slot; in a full index, a search for an unknown word would never end.
    static constexpr size_t kSlots = 2048; // a power of two, more than five times the rows
    // A copy, because kTable is constexpr and cannot be sorted in place. The string views still
    // point at the string literals, so copying and moving rows is cheap and leaves no dangling
    // text. Index refers to positions here, so the order must not change after construction.
    std::array<TRVRTFKeyword, kTable.size()> Rows;
    // The offset of one keeps row 0 apart from an empty slot: row 0 is stored as 1. The zero
    // initialisation is required, as the constructor reads slots before it has written them.
    std::array<uint16_t, kSlots> Index{}; // row + 1, 0 for an empty slot
    // A 32-bit FNV-1a hash cut down to a slot number. The unsigned char loop variable keeps bytes
    // above 127 from being sign-extended, and the unsigned multiplication may wrap freely. Case
    // matters: "b" lands in slot 1509 and "B" in slot 901.
    static size_t Hash(std::string_view k) {
        uint32_t h = 2166136261u;
        for (unsigned char c : k) h = (h ^ c) * 16777619u;
        return h & (kSlots - 1);
    }
    // Sorting has to come first, since the index stores row positions that a later sort would make
    // wrong.
    SortedTable() : Rows(kTable) {
        // Stable, so rows with the same keyword keep their kTable order and it is predictable
        // which one a look-up returns. The comparison goes by byte value: symbols such as ' and *
        // come before the letters, while {, } and ~ come after them.
        std::stable_sort(Rows.begin(), Rows.end(),
                         [](const TRVRTFKeyword& a, const TRVRTFKeyword& b) { return a.Keyword < b.Keyword; });
        // Testing before decrementing lets the unsigned counter reach row 0 without wrapping.
        // Going backwards settles duplicates: if the two \pnuld rows sit at r and r + 1, the later
        // one is entered first and then overwritten by row r.
        for (size_t i = Rows.size(); i-- > 0;) { // the first of equal rows ends up in the index
            // Linear probing: step on, wrapping at the end, until the slot is empty or already
            // holds this keyword. Stopping at an equal keyword is what makes a duplicate reuse its
            // slot instead of taking a second one.
            size_t slot = Hash(Rows[i].Keyword);
            while (Index[slot] != 0 && Rows[Index[slot] - 1].Keyword != Rows[i].Keyword) slot = (slot + 1) & (kSlots - 1);
            // The cast loses nothing: the largest value stored is the number of rows, 396, far
            // below the 65535 that 16 bits can hold.
            Index[slot] = static_cast<uint16_t>(i + 1);
        }
    }
};

// A function-local static is built by the first caller, while other threads arriving meanwhile
// wait for it. Later calls only return the reference, and the rows keep their addresses, which is
// what lets the public functions hand out views and pointers.
const SortedTable& Sorted() {
    static const SortedTable table;
    return table;
}

} // namespace

// The span looks into the shared table, so callers neither own nor free it. Repeated keywords are
// still separate rows here, unlike in FindRVRTFKeyword, which reaches only the first of them.
std::span<const TRVRTFKeyword> RVRTFKeywordTable() { return Sorted().Rows; }

// Expects the bare word, without backslash or parameter: "b" finds the row for \b0, while "b0"
// finds nothing. The result points into the shared table; it stays valid between calls and must
// not be freed.
const TRVRTFKeyword* FindRVRTFKeyword(std::string_view keyword) {
    const SortedTable& t = Sorted();
    // Has to start and step exactly as the constructor did, or it would miss displaced rows.
    // Entries are never removed, so an empty slot proves that the keyword was not placed further
    // along.
    for (size_t slot = SortedTable::Hash(keyword); t.Index[slot] != 0; slot = (slot + 1) & (SortedTable::kSlots - 1)) {
        // Takes off the one that was added when the row number was stored; the loop condition has
        // already ruled out 0, so this cannot run below the first row.
        const TRVRTFKeyword& row = t.Rows[t.Index[slot] - 1];
        // A matching slot is not enough, as different keywords can share a hash or be pushed along
        // by a neighbour; only the full comparison decides.
        if (row.Keyword == keyword) return &row;
    }
    // Null is the normal answer for an unknown control word, not an error, so callers must test
    // for it before reading the row.
    return nullptr;
}

} // namespace brimlow

// RTF import of numbered and bulleted paragraphs: list markers, list styles for the RTF list table and
// for old-style paragraph numbering, and marker completion when a paragraph ends.
#include <algorithm>
#include <set>

#include "platform/core/Collation.h"
#include "platform/core/CodePage.h"
#include "platform/core/MathUtil.h"
#include "richtext/formats/RVRTFProps.h"
#include "richtext/model/CRVData.h"
#include "richtext/model/RVMarker.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// Gives imported paragraphs their list markers in two stages. CheckListMarker inserts a marker
// item when a paragraph begins, and UpdateListMarker completes it once the paragraph's properties
// are known. List-table numbering goes through MapWord97Lists, which pairs each RTF list with a
// list style up front; old-style numbering gets its style at the end from FindOrAddPNListStyle,
// with FLevelToListNo caching one result per level. FIsLastMarkerWord97 tells the second stage
// which way the marker came, and FLastMarkerIndex which item it is.
TRVListType ToListType(TRVRTFParaListType t) {
    switch (t) {
    case TRVRTFParaListType::rtf_pn_LowerLetter: return TRVListType::rvlstLowerAlpha;
    case TRVRTFParaListType::rtf_pn_UpperLetter: return TRVListType::rvlstUpperAlpha;
    case TRVRTFParaListType::rtf_pn_LowerRoman: return TRVListType::rvlstLowerRoman;
    case TRVRTFParaListType::rtf_pn_UpperRoman: return TRVListType::rvlstUpperRoman;
    case TRVRTFParaListType::rtf_pn_Bullet: return TRVListType::rvlstBullet;
    default: return TRVListType::rvlstDecimal;
    }
}

TRVMarkerAlignment ToMarkerAlignment(TRVRTFAlignment a) {
    switch (a) {
    case TRVRTFAlignment::rtf_al_Right: return TRVMarkerAlignment::rvmaRight;
    case TRVRTFAlignment::rtf_al_Center: return TRVMarkerAlignment::rvmaCenter;
    default: return TRVMarkerAlignment::rvmaLeft;
    }
}

// Literal text inside a list format string ("%" doubled: the formatter reads "%" as a placeholder).
String FormatLiteral(StringView text) {
    String out;
    for (char16_t c : text) {
        if (c == u'%') out += u"%%";
        else out.push_back(c);
    }
    return out;
}

// The two format strings of a list-table level's text (without its length prefix): placeholders of
// level N as "%s" for level 0 (A) or "%N:s" (both).
void LevelFormats(StringView text, String& formatA, String& formatB) {
    formatA.clear();
    formatB.clear();
    for (char16_t c : text) {
        // Characters 0 to 9 are placeholders for the number of that level. Level 0, a dot and
        // level 1 give "%s.%1:s" in formatA and "%0:s.%1:s" in formatB.
        if (c <= 9) {
            const String n = IntToStr(c);
            formatA += c == 0 ? String(u"%s") : u"%" + n + u":s";
            formatB += u"%" + n + u":s";
        } else {
            const String literal = FormatLiteral(StringView(&c, 1));
            formatA += literal;
            formatB += literal;
        }
    }
}

StringView LevelBody(const TRVRTFListLevel97& level) {
    // The first character is the length prefix. Empty text is tested first because substr(1) would
    // throw on it.
    return level.Text.empty() ? StringView() : StringView(level.Text).substr(1);
}

} // namespace

TCustomRVItemInfo* TRVRTFReaderProperties::LastMarker() const {
    // The remembered index holds only for the document it was taken in, and items may have been
    // removed since, so document, range and item style are all checked before the marker is
    // returned.
    if (FLastMarkerIndex < 0 || FLastMarkerRVData != FCurrentRVData || FLastMarkerIndex >= FCurrentRVData->ItemCount())
        return nullptr;
    TCustomRVItemInfo* item = FCurrentRVData->GetItem(FLastMarkerIndex);
    return item && item->StyleNo == rvsnListMarker ? item : nullptr;
}

// The list level that a list-table level converts to.
static void ConvertListLevel97(const TRVRTFListLevel97& r, const TRVRTFFontList& fonts, double pixelsPerTwip,
                               TRVListLevel& level) {
    auto px = [&](int32_t tw) { return static_cast<int32_t>(RoundHalfEven(tw * pixelsPerTwip)); };
    TRVListType type = ToListType(r.ListType);
    String formatA, formatB;
    LevelFormats(LevelBody(r), formatA, formatB);
    level.SetFormatString(formatA);
    const int fontIndex = r.FontIndex < 0 ? 0 : r.FontIndex;
    const String fontName = fontIndex < fonts.Count() ? fonts.Items(fontIndex).Name : String();
    // A bullet with Unicode text becomes a Unicode bullet, unless the test below finds a single
    // symbol-font character that an ordinary bullet can show.
    if (type == TRVListType::rvlstBullet && r.HasUnicodeText) {
        const String w(LevelBody(r));
        type = TRVListType::rvlstUnicodeBullet;
        level.SetFormatStringW(w);
        if (w.size() == 1 && ((w[0] >= 0xF0A1 && w[0] <= 0xF0FE && AsciiSameText(fontName, u"Symbol")) ||
                              (w[0] >= 0xF021 && w[0] <= 0xF0FF && AsciiSameText(fontName, u"Wingdings")))) {
            type = TRVListType::rvlstBullet;
            // Symbol fonts place their characters at 0xF000 plus the byte code, so 0xF0B7 in
            // Symbol becomes 0xB7, which the font itself draws as an ordinary bullet.
            const char16_t c = static_cast<char16_t>(w[0] - 0xF000);
            level.SetFormatString(FormatLiteral(StringView(&c, 1)));
            level.SetFormatStringW(String(1, c));
        }
    }
    level.SetListType(type);
    TRVMarkerFont font;
    if (fontIndex < fonts.Count()) {
        font.SetName(fontName);
        font.SetCharset(fonts.Items(fontIndex).Charset);
    }
    font.SetStyle(r.FontStyle);
    font.SetColor(r.Color);
    font.SetSize(r.FontSize);
    level.SetFont(&font);
    level.SetMarkerAlignment(ToMarkerAlignment(r.Alignment));
    level.SetLeftIndent(px(r.LeftIndentTw));
    // The RTF first-line indent is relative to the left indent, the style's marker indent is not.
    // At 1/15 pixel per twip, left 720 and first -360 give 48 and 24. The left indent must already
    // be set, as this line and the next read it back.
    level.SetMarkerIndent(px(r.FirstIndentTw) + level.LeftIndent());
    // The first indent is the distance from the left indent to the tab: a tab at 1080 twips with
    // left 720 gives 72 - 48 = 24. A TabPosTw of -1000 gives 0.
    level.SetFirstIndent(r.TabPosTw == -1000 ? 0 : px(r.TabPosTw) - level.LeftIndent());
    level.SetStartFrom(r.Start);
    // Starts from the options the level already has, so flags not named here keep their state.
    TRVListLevelOptions options = level.Options();
    if (r.NoRestart) options.Exclude(TRVListLevelOption::rvloLevelReset);
    if (r.Legal) options.Include(TRVListLevelOption::rvloLegalStyleNumbering);
    level.SetOptions(options);
}

// A list style matches an RTF list when each RTF level is like the style's level at the same index.
static bool ListMatches(const TRVListInfo& style, const TRVRTFList97& list, const TRVRTFFontList& fonts,
                        double pixelsPerTwip) {
    // A style with more levels than the RTF list can still match; one with fewer cannot.
    if (style.Levels().Count() < list.Count()) return false;
    for (int k = 0; k < list.Count(); ++k) {
        TRVListLevel wanted;
        // Converting with the same function that fills new styles makes both sides of the
        // comparison pixels rounded alike, so a style added by an earlier import can be found
        // again.
        ConvertListLevel97(list.Items(k), fonts, pixelsPerTwip, wanted);
        const TRVListLevel& have = style.Levels().Items(k);
        const TRVRTFListLevel97& r = list.Items(k);
        String formatA, formatB;
        LevelFormats(LevelBody(r), formatA, formatB);
        // NoRestart is the opposite of rvloLevelReset, so equal values mean a mismatch; Legal has
        // the same sense as its option, so there unequal values do.
        if (have.ListType() != wanted.ListType() || have.StartFrom() != wanted.StartFrom() ||
            have.MarkerAlignment() != wanted.MarkerAlignment() || have.LeftIndent() != wanted.LeftIndent() ||
            have.MarkerIndent() != wanted.MarkerIndent() || have.FirstIndent() != wanted.FirstIndent() ||
            have.Options().Contains(TRVListLevelOption::rvloLevelReset) == r.NoRestart ||
            have.Options().Contains(TRVListLevelOption::rvloLegalStyleNumbering) != r.Legal)
            return false;
        const TRVMarkerFont& hf = have.Font();
        const TRVMarkerFont& wf = wanted.Font();
        if (hf.Style() != wf.Style() || hf.Color() != wf.Color() || hf.Size() != wf.Size() || !AnsiSameText(hf.Name(), wf.Name()))
            return false;
        if (RVListTypeHasNumbering(have.ListType()) || have.ListType() == TRVListType::rvlstBullet) {
            // The level 0 placeholder can be written "%s" or "%0:s", and a style using either
            // spelling is accepted.
            if (have.FormatString() != wanted.FormatString() && have.FormatString() != formatB) return false;
        } else if (have.ListType() == TRVListType::rvlstUnicodeBullet) {
            if (have.FormatStringW() != wanted.FormatStringW()) return false;
        }
    }
    return true;
}

void TRVRTFReaderProperties::MapWord97Lists() {
    // The map is built once per reader, at the first paragraph that needs it; its existence marks
    // the work as done.
    if (FListTableMap97 || FParaStyleMode != TRVReaderStyleMode::rvrsAddIfNeeded) return;
    FListTableMap97.emplace();
    TRVListInfos& styles = Style().ListStyles();
    // Styles from this index on were appended after mapping began. UpdateListMarker changes
    // indents and fonts of those alone, leaving the styles that were there before untouched.
    FListStylesCountBefore = styles.Count();
    // Each style is given to at most one RTF list. Two identical lists would otherwise share a
    // style and run on in one numbering.
    std::set<int> mapped;
    TRVRTFListTable97& table = FReader->ListTable();
    for (int i = 0; i < table.Count(); ++i) {
        const TRVRTFList97& list = table.Items(i);
        int chosen = -1;
        for (int s = 0; s < styles.Count() && chosen < 0; ++s)
            if (!mapped.count(s) && ListMatches(styles.Items(s), list, FReader->FontTable(), FPixelsPerTwip)) chosen = s;
        if (chosen < 0 && CanAddStyles()) {
            TRVListInfo& style = styles.Add();
            style.SetStandard(false);
            for (int k = 0; k < list.Count(); ++k)
                ConvertListLevel97(list.Items(k), FReader->FontTable(), FPixelsPerTwip, style.Levels().Add());
            StyleAdded(style);
            chosen = styles.Count() - 1;
        }
        if (chosen >= 0) mapped.insert(chosen);
        // An entry is added even when no style was found (-1), because the map is read by the
        // list's index in the RTF table.
        FListTableMap97->push_back(chosen);
    }
}

bool TRVRTFReaderProperties::CheckListMarker(int paraNo) {
    if (FParaStyleMode != TRVReaderStyleMode::rvrsAddIfNeeded) return false;
    const TRVRTFParaProperties& p = FReader->RTFState().ParaProps();
    // A paragraph without a marker ends old-style numbering: the next numbered one finds an empty
    // cache and starts its list anew.
    if (!p.HasMarker()) FLevelToListNo.clear();
    std::unique_ptr<TRVMarkerItemInfo> marker;
    if (p.ListOverrideIndex < 0) {
        if (!p.HasMarker() || p.MarkerProps->Level < 1 || p.MarkerProps->Level > 11) return false;
        if (FLevelToListNo.empty()) FLevelToListNo.assign(11, {});
        const int level = p.MarkerProps->Level;
        TPNLevelList& cached = FLevelToListNo[size_t(level - 1)];
        // A paragraph numbered with another type or other text starts a list of its own (a level-10
        // list of letters after one of roman numbers).
        if (cached.ListNo >= 0 && !cached.Fits(*p.MarkerProps)) cached = {};
        // List number and level stay -1 until UpdateListMarker, since the style depends on indents
        // that may still change. The last argument restarts numbering at Start when the level has
        // no cached list.
        marker = std::make_unique<TRVMarkerItemInfo>(FCurrentRVData, -1, -1, p.MarkerProps->Start, cached.ListNo < 0);
        FIsLastMarkerWord97 = false;
    } else {
        if (p.ListOverrideIndex >= FReader->ListOverrideTable().Count()) return false;
        MapWord97Lists();
        TRVRTFListOverride97& o = FReader->ListOverrideTable().Items(p.ListOverrideIndex);
        if (o.ListIndex < 0 || !FListTableMap97 || o.ListIndex >= static_cast<int>(FListTableMap97->size()))
            return false; // an override naming no list gives no marker
        const int level = p.ListLevel;
        int32_t start = 1;
        bool reset = false;
        // Start values of an override apply to the first paragraph that uses the level. With Start
        // 5 and UseStart set, that marker restarts at 5; the next one is made with start 1 and no
        // reset, so it carries on.
        if (level < o.Count() && !o.Items(level).Used) {
            start = o.Items(level).Start;
            reset = o.Items(level).UseStart;
            o.Items(level).Used = true;
        }
        marker = std::make_unique<TRVMarkerItemInfo>(FCurrentRVData, (*FListTableMap97)[size_t(o.ListIndex)], level,
                                                     start, reset);
        FIsLastMarkerWord97 = true;
    }
    marker->ParaNo = paraNo;
    marker->BeforeLoading(TRVLoadFormat::rvlfRTF);
    InsertImportedItem(std::move(marker), {}, TRVRTFPosition::rtf_ts_NewPara);
    return true;
}

// Returns the index of a one-level list style for this numbering, from the cache, from the
// existing styles or newly added, or -1 when the level or font is out of range or no style may be
// added.
int TRVRTFReaderProperties::FindOrAddPNListStyle(const TRVRTFMarkerProperties& n, const TRVRTFParaProperties& p) {
    const TRVRTFFontList& fonts = FReader->FontTable();
    // A file without fonts (no font table, or an empty one) numbers its paragraphs all the same: the
    // marker then has no font name of its own.
    if (FParaStyleMode != TRVReaderStyleMode::rvrsAddIfNeeded || (fonts.Count() > 0 && n.FontIndex >= fonts.Count()) ||
        n.Level < 1 || n.Level > 11)
        return -1;
    if (FLevelToListNo.empty()) FLevelToListNo.assign(11, {});
    const TPNLevelList& cached = FLevelToListNo[size_t(n.Level - 1)];
    // Level 11 bypasses the cache and searches the styles each time, so paragraphs with different
    // indents can get different styles.
    if (n.Level <= 10 && cached.ListNo >= 0 && cached.Fits(n)) return cached.ListNo;
    const int fontIndex = n.FontIndex < 0 ? 0 : n.FontIndex;
    const bool fontKnown = fontIndex < fonts.Count();
    const String fontName = fontKnown ? fonts.Items(fontIndex).Name : String();
    // The marker texts are raw bytes whose meaning depends on the charset of the marker's font;
    // without a known font, code page 0 is used.
    const int codePage = fontKnown ? CharsetToCodePage(fonts.Items(fontIndex).Charset) : 0;
    const String before = FormatLiteral(MultiByteToString(codePage, n.TextBefore));
    const String after = FormatLiteral(MultiByteToString(codePage, n.TextAfter));
    TRVListType type;
    String formatA, formatB;
    // For bullets TextBefore alone is the whole marker; TextAfter is not used.
    if (n.Level == 11 || (n.Level == 10 && n.ListType == TRVRTFParaListType::rtf_pn_Default) ||
        n.ListType == TRVRTFParaListType::rtf_pn_Bullet) {
        type = TRVListType::rvlstBullet;
        formatA = formatB = before;
    } else {
        type = ToListType(n.ListType);
        // Texts "(" and ")" give "(%s)" and "(%0:s)". Both are accepted in the search below; a new
        // style gets the first.
        formatA = before + u"%s" + after;
        formatB = before + u"%0:s" + after;
    }
    const TRVMarkerAlignment alignment = n.Level == 11 ? TRVMarkerAlignment::rvmaLeft : ToMarkerAlignment(n.Alignment);
    const int32_t li = Px(p.LeftIndentTw), fi = Px(p.FirstIndentTw), ind = Px(n.IndentTw), sp = Px(n.SpaceTw);
    // The first indent is the room from the left indent to the text. With fi -24, ind 24 and sp 12
    // pixels, a hanging marker gives max(12, 0) = 12, any other max(0, 24 - 24) = 0.
    const int32_t firstIndent = n.Hanging ? std::max(sp, fi + ind) : std::max(0, std::max(ind, sp) + fi);
    // The marker indent is the point the marker is aligned to: where the first line starts, where
    // the text starts, or halfway between. With li 48, fi -24 and firstIndent 12 these are 24, 60
    // and 42.
    const int32_t markerIndent = alignment == TRVMarkerAlignment::rvmaLeft    ? li + fi
                                 : alignment == TRVMarkerAlignment::rvmaRight ? firstIndent + li
                                                                              : (li + fi + firstIndent + li) / 2;
    TRVMarkerFont font;
    font.SetSize(n.FontSize);
    int answer = -1;
    TRVListInfos& styles = Style().ListStyles();
    for (int i = 0; i < styles.Count() && answer < 0; ++i) {
        const TRVListInfo& s = styles.Items(i);
        // Only the first level is compared, because old-style markers use level 0; a style without
        // levels has none to read.
        if (s.Levels().Count() == 0) continue;
        const TRVListLevel& v = s.Levels().Items(0);
        const TRVMarkerFont& f = v.Font();
        if (v.ListType() == type && v.MarkerAlignment() == alignment && v.LeftIndent() == li &&
            v.FirstIndent() == firstIndent && v.MarkerIndent() == markerIndent && f.Height() == font.Height() &&
            f.Style() == n.FontStyle && f.Color() == n.Color && AnsiSameText(f.Name(), fontName) &&
            (v.FormatString() == formatA || v.FormatString() == formatB))
            answer = i;
    }
    if (answer < 0 && CanAddStyles()) {
        TRVListInfo& style = styles.Add();
        style.SetStandard(false);
        TRVListLevel& v = style.Levels().Add();
        v.SetListType(type);
        v.SetMarkerAlignment(alignment);
        v.SetLeftIndent(li);
        v.SetFirstIndent(firstIndent);
        v.SetMarkerIndent(markerIndent);
        v.SetFormatString(formatA);
        font.SetName(fontName);
        font.SetStyle(n.FontStyle);
        font.SetColor(n.Color);
        if (fontKnown) font.SetCharset(fonts.Items(fontIndex).Charset);
        v.SetFont(&font);
        StyleAdded(style);
        answer = styles.Count() - 1;
    }
    // The raw texts are kept with the answer so that Fits can compare the next paragraph without
    // decoding. A stored -1 counts as no list, so that paragraph searches again.
    FLevelToListNo[size_t(n.Level - 1)] = {answer, n.ListType, n.TextBefore, n.TextAfter};
    return answer;
}

void TRVRTFReaderProperties::UpdateListMarker() {
    if (FParaStyleMode != TRVReaderStyleMode::rvrsAddIfNeeded || !FReader) return;
    TCustomRVItemInfo* item = LastMarker();
    if (!item) {
        FLastMarkerIndex = -1;
        return;
    }
    auto& m = static_cast<TRVMarkerItemInfo&>(*item);
    TRVRTFReaderState& state = FReader->RTFState();
    if (FIsLastMarkerWord97) {
        const TRVRTFParaProperties& p0 = state.ParaProps();
        if (p0.ListOverrideIndex >= 0 && p0.ListOverrideIndex < FReader->ListOverrideTable().Count()) {
            TRVRTFParaProperties& p = state.MutableParaProps();
            // Finalize has to run before the indents and tab are read from the properties below.
            p.Finalize();
            const TRVRTFListOverride97& o = FReader->ListOverrideTable().Items(p.ListOverrideIndex);
            TRVRTFList97* list = o.ListIndex >= 0 && o.ListIndex < FReader->ListTable().Count()
                                     ? &FReader->ListTable().Items(o.ListIndex)
                                     : nullptr;
            TRVRTFListLevel97* r = list ? list->GetLevelEx(p.ListLevel) : nullptr;
            TRVListInfos& styles = Style().ListStyles();
            const bool ownStyle = m.ListNo >= FListStylesCountBefore && m.ListNo < styles.Count();
            if (r && m.ListNo >= 0 && m.ListNo < styles.Count()) {
                TRVListInfo& style = styles.Items(m.ListNo);
                // The first finished paragraph of a level settles its indents. The flag sits on
                // the RTF level, so later paragraphs with other indents do not move markers
                // already placed.
                if (!r->FIndentsUpdated) {
                    // The level to convert is counted before the style grows by the one it fills.
                    for (int k = style.Levels().Count(); k < list->Count(); ++k) {
                        TRVListLevel& added = style.Levels().Add();
                        ConvertListLevel97(list->Items(k), FReader->FontTable(), FPixelsPerTwip, added);
                    }
                    if (ownStyle && m.Level >= 0 && m.Level < style.Levels().Count()) {
                        TRVListLevel& v = style.Levels().Items(m.Level);
                        // Keeps the old distance from marker to text for use when the paragraph
                        // has no marker tab. Left 48, first 0 and marker 24 give d = 24; it must
                        // be taken before the setters below change these values.
                        const int32_t d = v.LeftIndent() + v.FirstIndent() - v.MarkerIndent();
                        // The sum is formed in 64 bits so that two large indents cannot overflow.
                        v.SetMarkerIndent(Px(int64_t(p.LeftIndentTw) + p.FirstIndentTw));
                        v.SetLeftIndent(Px(p.LeftIndentTw));
                        int32_t markerTab = p.MarkerTabTw;
                        // With a hanging first line and no tab, the text starts at the left
                        // indent, which makes the level's first indent 0.
                        if (p.FirstIndentTw < 0 && (markerTab == -1000 || markerTab > -p.FirstIndentTw))
                            markerTab = p.LeftIndentTw;
                        v.SetFirstIndent(markerTab != -1000 ? Px(markerTab) - v.LeftIndent()
                                                            : v.MarkerIndent() - v.LeftIndent() + d);
                    }
                    r->FIndentsUpdated = true;
                }
                // A level without a font size of its own takes size and color from the character
                // properties current at the end of its first paragraph. Styles are merged, so bold
                // set by the level stays bold.
                if (!r->FFontSizeDefined && ownStyle && m.Level >= 0 && m.Level < style.Levels().Count()) {
                    const TRVRTFCharProperties& c = state.CharProps();
                    TRVListLevel& v = style.Levels().Items(m.Level);
                    TRVMarkerFont font;
                    font.Assign(v.Font());
                    font.SetSize(c.Size);
                    font.SetStyle(TFontStyles::fromBits(font.Style().toBits() | c.Style.toBits()));
                    font.SetColor(c.Color);
                    v.SetFont(&font);
                    r->FontSize = c.Size;
                    r->FFontSizeDefined = true;
                }
            }
        }
    } else if (state.ParaProps().HasMarker()) {
        const TRVRTFMarkerProperties numbering = *state.ParaProps().MarkerProps;
        m.ListNo = FindOrAddPNListStyle(numbering, state.ParaProps());
        if (m.ListNo >= 0) {
            // Styles for old numbering have a single level, so the marker uses level 0 whatever
            // level the RTF named. When no style was found the marker keeps ListNo -1 and is not
            // recalculated.
            m.Level = 0;
            FCurrentRVData->RecalcMarker(FLastMarkerIndex, true);
        }
    }
    // The marker is finished; forgetting it makes a second call do nothing.
    FLastMarkerIndex = -1;
}

} // namespace brimlow

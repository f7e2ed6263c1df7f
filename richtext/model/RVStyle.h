// The style sheet that documents share: text styles, paragraph styles and the settings the display,
// editing and printing controls read. Documents refer to styles by index.
#pragma once

#include <functional>
#include <memory>

#include "richtext/model/RVFontInfo.h"
#include "richtext/model/RVListInfo.h"
#include "richtext/model/RVParaInfo.h"
#include "richtext/model/RVPicture.h"
#include "richtext/model/RVStyleDisplay.h"
#include "richtext/model/RVStyleTemplate.h"

namespace brimlow {

class TCustomRVData;
class TStream;
class TCustomIniStore;
class TCanvas;
class TRVGraphicInterface;
struct TRectF;

// Class references of the style classes: each makes a new style of its class.
using TRVTextStyleClass = std::function<std::unique_ptr<TFontInfo>()>;
using TRVParaStyleClass = std::function<std::unique_ptr<TParaInfo>()>;
using TRVListStyleClass = std::function<std::unique_ptr<TRVListInfo>()>;

// The style classes of a style sheet's collections (a descendant sheet names derived classes; empty:
// the base classes).
struct TRVStyleClasses {
    TRVTextStyleClass TextStyle;
    TRVParaStyleClass ParaStyle;
    TRVListStyleClass ListStyle;
};

// Published (defaults in brackets): TextStyles (six styles), ParaStyles (two styles), ListStyles
// (none), SpacesInTab (0),
// DefTabWidth (48), JumpCursor (101), LineSelectCursor (106), FullRedraw (False), UseSound (True),
// Color (clWindow), HoverColor, CurrentItemColor (clNone), SelColor (clHighlight), SelTextColor
// (clHighlightText), InactiveSelColor (clHighlight), InactiveSelTextColor (clHighlightText),
// CheckpointColor (0x008000), CheckpointEvColor (0x00FF00), PageBreakColor (clBtnShadow),
// SoftPageBreakColor (clBtnFace), LiveSpellingColor (0x0000FF), FloatingLineColor (0xBDA28A),
// SpecialCharactersColor (clNone), SelectionMode (rvsmWord), SelectionStyle (rvssItems),
// FieldHighlightColor (clBtnFace), FieldHighlightType (rvfhCurrent), DisabledFontColor (clNone),
// FootnoteNumbering (rvseqDecimal), EndnoteNumbering (rvseqLowerRoman), FootnotePageReset (True),
// LineWrapMode (rvWrapNormal), DefUnicodeStyle (-1), DefCodePage (0), InvalidPicture (always),
// StyleTemplates (none).
class TRVStyle : public TRVPersistent {
public:
    // A new sheet has the six default text styles and the two default paragraph styles.
    TRVStyle() : TRVStyle(TRVStyleClasses{}) {}
    ~TRVStyle() override;
    const char* ClassName() const override { return "TRVStyle"; }
    static const TRVPropertyList& ClassProperties();
    const TRVPropertyList& Properties() const override { return ClassProperties(); }

    // The owned collections. Setting one copies the given collection into the owned one.
    TFontInfos& TextStyles() { return *FTextStyles; }
    const TFontInfos& TextStyles() const { return *FTextStyles; }
    void SetTextStyles(const TFontInfos& value);
    TParaInfos& ParaStyles() { return *FParaStyles; }
    const TParaInfos& ParaStyles() const { return *FParaStyles; }
    void SetParaStyles(const TParaInfos& value);
    TRVListInfos& ListStyles() { return *FListStyles; }
    const TRVListInfos& ListStyles() const { return *FListStyles; }
    void SetListStyles(const TRVListInfos& value);
    TRVStyleTemplateCollection& StyleTemplates() { return *FStyleTemplates; }
    const TRVStyleTemplateCollection& StyleTemplates() const { return *FStyleTemplates; }
    void SetStyleTemplates(const TRVStyleTemplateCollection& value);
    // The picture shown for a picture that cannot be read: created on first read holding the built-in
    // bad-picture bitmap. Setting none frees it; setting another picture copies it.
    TRVPicture& InvalidPicture() const;
    void SetInvalidPicture(const TRVPicture* value);

    // INI storage (RVStyleIni.cpp): SaveToINI erases section and writes the sheet's settings, then its
    // paragraph, text and list styles; LoadFromINI reads them back (missing keys give defaults; the
    // store is outside input: counts are clamped and unknown ordinals keep their defaults). SaveINI /
    // LoadINI open an INI file; SaveReg/LoadReg the user's settings, in the group baseKey (backslashes
    // as "/") + "/RVStyle". They raise EFOpenError when no store opener is installed and EWriteError
    // when saving fails.
    void SaveToINI(TCustomIniStore& ini, StringView section) const;
    void LoadFromINI(const TCustomIniStore& ini, StringView section);
    void SaveINI(StringView fileName, StringView section) const;
    void LoadINI(StringView fileName, StringView section);
    void SaveReg(StringView baseKey) const;
    void LoadReg(StringView baseKey);

    // Brackets reading the sheet from a component stream: while loading, new style templates are not
    // named and parent links are only stored; Loaded resolves them.
    void BeginLoading() { FLoading = true; }
    void Loaded();
    bool Loading() const { return FLoading; }

    // CSS of the sheet (RVStyleCSS.cpp): one rule per text style (span.rvtsN, a.rvtsN for links, with
    // a hover rule) and per paragraph style (.rvpsN), lines ending in CR LF. SaveCSSToStream raises the
    // stream's errors; SaveCSS writes a file and answers False on any error.
    void SaveCSSToStream(TStream& stream, TRVSaveCSSOptions options) const;
    bool SaveCSS(StringView fileName, TRVSaveCSSOptions options) const;

    // Replace all text / paragraph styles by the defaults of a new sheet.
    void ResetTextStyles();
    void ResetParaStyles();
    // Appends a text style with default properties; returns its index.
    int AddTextStyle();
    // Frees text style index (documents are not renumbered). Requires: 0 <= index < Count.
    void DeleteTextStyle(int index);
    // The HoverColor of text style styleNo, or the sheet's when that is clNone (bad numbers read the
    // invalid style).
    TColor GetHoverColor(int styleNo);

    // The classes of the sheet's text, paragraph and list styles: every style the collections (and the
    // readers' temporary collections) make is of these classes. The base answers TFontInfo, TParaInfo and
    // TRVListInfo, or the classes given to the protected constructor. The constructor makes the default
    // styles before a descendant exists (its overrides do not answer yet): a descendant that answers
    // other classes here passes them to the protected constructor as well, or resets the styles in its
    // own constructor.
    virtual TRVTextStyleClass GetTextStyleClass() const;
    virtual TRVParaStyleClass GetParaStyleClass() const;
    virtual TRVListStyleClass GetListStyleClass() const;
    // New styles of the sheet's classes (a text style's Unicode flag is set by its collection).
    std::unique_ptr<TFontInfo> CreateTextStyle() const;
    std::unique_ptr<TParaInfo> CreateParaStyle() const;
    std::unique_ptr<TRVListInfo> CreateListStyle() const;
    // Whether text of style styleNo looks different under the mouse (so that hovering must repaint it):
    // a hover colour or background of the style or the sheet, or a hover effect; OnStyleHoverSensitive
    // may change the answer.
    bool StyleHoverSensitive(int styleNo) const;

    // New text styles are Unicode (True after creation).
    bool DefaultUnicodeStyles() const { return FDefaultUnicodeStyles; }
    void SetDefaultUnicodeStyles(bool v) { FDefaultUnicodeStyles = v; }

    int32_t SpacesInTab() const { return FSpacesInTab; }
    void SetSpacesInTab(int32_t v) { FSpacesInTab = v; }
    int32_t DefTabWidth() const { return FDefTabWidth; }
    void SetDefTabWidth(int32_t v) { FDefTabWidth = v; }
    TCursor JumpCursor() const { return FJumpCursor; }
    void SetJumpCursor(TCursor v) { FJumpCursor = v; }
    TCursor LineSelectCursor() const { return FLineSelectCursor; }
    void SetLineSelectCursor(TCursor v) { FLineSelectCursor = v; }
    bool FullRedraw() const { return FFullRedraw; }
    void SetFullRedraw(bool v) { FFullRedraw = v; }
    bool UseSound() const { return FUseSound; }
    void SetUseSound(bool v) { FUseSound = v; }
    TColor Color() const { return FColor; }
    void SetColor(TColor v) { FColor = v; }
    TColor HoverColor() const { return FHoverColor; }
    void SetHoverColor(TColor v) { FHoverColor = v; }
    TColor CurrentItemColor() const { return FCurrentItemColor; }
    void SetCurrentItemColor(TColor v) { FCurrentItemColor = v; }
    TColor SelColor() const { return FSelColor; }
    void SetSelColor(TColor v) { FSelColor = v; }
    TColor SelTextColor() const { return FSelTextColor; }
    void SetSelTextColor(TColor v) { FSelTextColor = v; }
    TColor InactiveSelColor() const { return FInactiveSelColor; }
    void SetInactiveSelColor(TColor v) { FInactiveSelColor = v; }
    TColor InactiveSelTextColor() const { return FInactiveSelTextColor; }
    void SetInactiveSelTextColor(TColor v) { FInactiveSelTextColor = v; }
    TColor CheckpointColor() const { return FCheckpointColor; }
    void SetCheckpointColor(TColor v) { FCheckpointColor = v; }
    TColor CheckpointEvColor() const { return FCheckpointEvColor; }
    void SetCheckpointEvColor(TColor v) { FCheckpointEvColor = v; }
    TColor PageBreakColor() const { return FPageBreakColor; }
    void SetPageBreakColor(TColor v) { FPageBreakColor = v; }
    TColor SoftPageBreakColor() const { return FSoftPageBreakColor; }
    void SetSoftPageBreakColor(TColor v) { FSoftPageBreakColor = v; }
    TColor LiveSpellingColor() const { return FLiveSpellingColor; }
    void SetLiveSpellingColor(TColor v) { FLiveSpellingColor = v; }
    TColor FloatingLineColor() const { return FFloatingLineColor; }
    void SetFloatingLineColor(TColor v) { FFloatingLineColor = v; }
    TColor SpecialCharactersColor() const { return FSpecialCharactersColor; }
    void SetSpecialCharactersColor(TColor v) { FSpecialCharactersColor = v; }
    TRVSelectionMode SelectionMode() const { return FSelectionMode; }
    void SetSelectionMode(TRVSelectionMode v) { FSelectionMode = v; }
    TRVSelectionStyle SelectionStyle() const { return FSelectionStyle; }
    void SetSelectionStyle(TRVSelectionStyle v) { FSelectionStyle = v; }
    TColor FieldHighlightColor() const { return FFieldHighlightColor; }
    void SetFieldHighlightColor(TColor v) { FFieldHighlightColor = v; }
    TRVFieldHighlightType FieldHighlightType() const { return FFieldHighlightType; }
    void SetFieldHighlightType(TRVFieldHighlightType v) { FFieldHighlightType = v; }
    TColor DisabledFontColor() const { return FDisabledFontColor; }
    void SetDisabledFontColor(TColor v) { FDisabledFontColor = v; }
    TRVSeqType FootnoteNumbering() const { return FFootnoteNumbering; }
    void SetFootnoteNumbering(TRVSeqType v) { FFootnoteNumbering = v; }
    TRVSeqType EndnoteNumbering() const { return FEndnoteNumbering; }
    void SetEndnoteNumbering(TRVSeqType v) { FEndnoteNumbering = v; }
    bool FootnotePageReset() const { return FFootnotePageReset; }
    void SetFootnotePageReset(bool v) { FFootnotePageReset = v; }
    TRVLineWrapMode LineWrapMode() const { return FLineWrapMode; }
    void SetLineWrapMode(TRVLineWrapMode v) { FLineWrapMode = v; }
    // Index of the default text style for Unicode text; -1 = none.
    int32_t DefUnicodeStyle() const { return FDefUnicodeStyle; }
    void SetDefUnicodeStyle(int32_t v) { FDefUnicodeStyle = v; }
    // Code page of 8-bit text; 0 = the system ANSI code page.
    int32_t DefCodePage() const { return FDefCodePage; }
    void SetDefCodePage(int32_t v) { FDefCodePage = v; }

    // Display (RVStyleDisplay.cpp) -----------------------------------------------------------------------
    // Sets the canvas font for text style styleNo (OnApplyStyle may draw it its own way; then
    // OnAfterApplyStyle).
    void ApplyStyle(TCanvas& canvas, int styleNo, TRVBiDiMode defBiDiMode, bool canUseCustomPPI,
                    const TRVExtraFontInfo* extraFontInfo, bool ignoreSubSuperScript, bool toFormatCanvas);
    // Sets font colour, brush colour and brush style for text style styleNo (OnApplyStyleColor may
    // do it instead).
    void ApplyStyleColor(TCanvas& canvas, int styleNo, TRVTextDrawState drawState, bool printing,
                         TRVColorMode colorMode);
    // The next tab stop after x (device pixels, counted from the canvas' left edge; sad's LeftMargin is
    // the text area's left edge): a stop of paragraph style paraNo, the paragraph's indent (hanging
    // indents), or the next multiple of DefTabWidth.
    void GetNextTab(int paraNo, double x, const TRVScreenAndDevice& sad, double& position, String& leader,
                    TRVTabAlign& align, TRVBiDiMode defBiDiMode, double leftIndent, double rightIndent) const;
    // The graphic interface through which styles and items make their low-level canvas calls.
    TRVGraphicInterface& GraphicInterface() const { return *FGraphicInterface; }
    // Asks OnCreateGraphicInterface for one; without an answer the default (canvas) implementation.
    // The constructor runs it; run it again after assigning the event.
    void CreateGraphicInterface();

    std::function<void(TRVStyle& sender, TCanvas& canvas, int styleNo, bool& doDefault)> OnApplyStyle;
    std::function<void(TRVStyle& sender, TCanvas& canvas, int styleNo)> OnAfterApplyStyle;
    std::function<void(TRVStyle& sender, TCanvas& canvas, int styleNo, TRVTextDrawState drawState, bool& doDefault)>
        OnApplyStyleColor;
    std::function<void(TRVStyle& sender, std::unique_ptr<TRVGraphicInterface>& graphicInterface)>
        OnCreateGraphicInterface;
    // Asked by StyleHoverSensitive with the sheet's own answer in sensitive.
    std::function<void(const TRVStyle& sender, int styleNo, bool& sensitive)> OnStyleHoverSensitive;
    // A paragraph's background is about to be drawn: the handler may draw it and clear doDefault.
    std::function<void(TRVStyle& sender, TCanvas& canvas, int paraNo, const TRectF& rect, bool& doDefault)>
        OnDrawParaBack;
    // The drawing events below are raised by the display layer with ItemNo, OffsetInItem and RVData
    // set to what is drawn; coordinates are the canvas'. A handler that draws clears doDefault.
    // Text of style styleNo (a display item, or the part of one in one selection state) is about to be
    // drawn: its text, the room before it (spaceBefore, 0 here) and its box; the canvas has the style's
    // font and colours, the brush clear.
    std::function<void(TRVStyle& sender, StringView text, TCanvas& canvas, int styleNo, double spaceBefore,
                       double left, double top, double width, double height, TRVTextDrawState drawState,
                       bool& doDefault)>
        OnDrawStyleText;
    // The background of that text is about to be filled (only when the style or state gives it one):
    // the box, the brush set.
    std::function<void(TRVStyle& sender, TCanvas& canvas, int styleNo, double left, double top, double width,
                       double height, TRVTextDrawState drawState, bool& doDefault)>
        OnDrawTextBack;
    // A checkpoint (shown under rvoShowCheckpoints) is about to be drawn at (x, y), the top left of item
    // itemNo's first line; areaLeft and areaWidth span the text area; raiseEvent is the checkpoint's
    // flag.
    std::function<void(TRVStyle& sender, TCanvas& canvas, double x, double y, double areaLeft, double areaWidth,
                       int itemNo, bool raiseEvent, bool& doDefault)>
        OnDrawCheckpoint;
    // A page break (shown under rvoShowPageBreaks) is about to be drawn as a line at y from x1 to x2.
    std::function<void(TRVStyle& sender, TCanvas& canvas, double y, double x1, double x2, TRVPageBreakType type,
                       bool& doDefault)>
        OnDrawPageBreak;

    // The component name of the sheet (empty unless set; the book window names its sheet "RVStyle").
    // RVF style records carry it on their first line.
    const String& Name() const { return FName; }
    void SetName(StringView v) { FName.assign(v); }

    // Drawing context that the display layer sets before raising a drawing event.
    int32_t ItemNo = 0;
    int32_t OffsetInItem = 0;
    TCustomRVData* RVData = nullptr; // not owned

protected:
    // A descendant sheet with style classes of its own.
    explicit TRVStyle(TRVStyleClasses classes);

private:
    TRVStyleClasses FClasses;
    String FName;
    bool FDefaultUnicodeStyles = true;
    std::unique_ptr<TFontInfos> FTextStyles;
    std::unique_ptr<TParaInfos> FParaStyles;
    std::unique_ptr<TRVListInfos> FListStyles;
    std::unique_ptr<TRVStyleTemplateCollection> FStyleTemplates;
    bool FLoading = false;
    mutable std::unique_ptr<TRVPicture> FInvalidPicture;
    std::unique_ptr<TRVGraphicInterface> FGraphicInterface;
    int32_t FSpacesInTab = 0;
    int32_t FDefTabWidth = 48;
    TCursor FJumpCursor = crJump;
    TCursor FLineSelectCursor = crRVFlipArrow;
    bool FFullRedraw = false;
    bool FUseSound = true;
    TColor FColor = clWindow;
    TColor FHoverColor = clNone;
    TColor FCurrentItemColor = clNone;
    TColor FSelColor = clHighlight;
    TColor FSelTextColor = clHighlightText;
    TColor FInactiveSelColor = clHighlight;
    TColor FInactiveSelTextColor = clHighlightText;
    TColor FCheckpointColor = 0x008000;
    TColor FCheckpointEvColor = 0x00FF00;
    TColor FPageBreakColor = clBtnShadow;
    TColor FSoftPageBreakColor = clBtnFace;
    TColor FLiveSpellingColor = 0x0000FF;
    TColor FFloatingLineColor = 0xBDA28A;
    TColor FSpecialCharactersColor = clNone;
    TRVSelectionMode FSelectionMode = TRVSelectionMode::rvsmWord;
    TRVSelectionStyle FSelectionStyle = TRVSelectionStyle::rvssItems;
    TColor FFieldHighlightColor = clBtnFace;
    TRVFieldHighlightType FFieldHighlightType = TRVFieldHighlightType::rvfhCurrent;
    TColor FDisabledFontColor = clNone;
    TRVSeqType FFootnoteNumbering = TRVSeqType::rvseqDecimal;
    TRVSeqType FEndnoteNumbering = TRVSeqType::rvseqLowerRoman;
    bool FFootnotePageReset = true;
    TRVLineWrapMode FLineWrapMode = TRVLineWrapMode::rvWrapNormal;
    int32_t FDefUnicodeStyle = -1;
    int32_t FDefCodePage = 0;
};

} // namespace brimlow

// TRVRTFReader: reads an RTF byte stream and reports what it finds through events; it builds no
// document itself (TRVRTFReaderProperties in RVRTFProps.h turns the events into document items).
//
// The reader splits the input into groups, control words and text (RVRTFReader.cpp), keeps the
// character, paragraph, section, row and document properties that the keywords set (RVRTFState.h,
// RVRTFPropertyKeywords.cpp), collects the font, colour, style, list and override tables
// (RVRTFStreamTables.h, RVRTFNumbering.h), and decodes pictures, objects and fields
// (RVRTFPictures.cpp, RVRTFFields.cpp).
//
// Outside input: every read ends with a result code, never a crash or a hang. Limits: groups nest at
// most kMaxGroupDepth deep (deeper is rtf_ec_StackOverflow); a control word keeps at most 32 letters
// and 10 digits (a longer one is unknown, a longer or larger parameter is 0); tab stops, cell
// definitions, style entries, lists and list levels are capped (see the state and table headers).
// Bytes 0 and U+0000 of body text are dropped. Errors of the system's own raised while reading become
// rtf_ec_Exception (rtf_ec_Aborted inside the handlers of text, pictures, sequences and objects);
// running out of memory and programming errors are not turned into codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Stream.h"
#include "platform/core/String.h"
#include "platform/graphics/Graphic.h"
#include "richtext/formats/RVRTFNumbering.h"
#include "richtext/formats/RVRTFState.h"
#include "richtext/formats/RVRTFStreamTables.h"
#include "richtext/formats/RVRTFTypes.h"

namespace brimlow {

// Raised by an event handler to stop the read with rtf_ec_Aborted.
class ERVRTFAborted : public Exception {
public:
    ERVRTFAborted() : Exception("RTF reading aborted") {}
};

// A picture group (\pict) while it is read, and its data afterwards.
class TRVRTFPicture {
public:
    TRVRTFPictureType FType = TRVRTFPictureType::rtf_pict_EMF;
    int32_t FMetafileMapMode = 0;
    int32_t FPicW = 0, FPicH = 0;             // \picw, \pich
    int32_t FPicWGoalTw = 0, FPicHGoalTw = 0; // \picwgoal, \pichgoal
    int32_t FPicScaleX = 100, FPicScaleY = 100;
    int32_t FWBMWidthBytes = 0, FWBMBitsPixel = 1, FWBMPlanes = 1;
    bool FMetafileWithBitmap = false;
    bool FShpPict = false; // the picture stands in a \shppict group
    TMemoryStream FData;
    int32_t SuggestedWidth = 0, SuggestedHeight = 0; // pixels, 0..kMaxPictureSize

    static constexpr int32_t kMaxPictureSize = 100000;
    int32_t PicScaleX() const { return FPicScaleX; }
    int32_t PicScaleY() const { return FPicScaleY; }
};

// An embedded object (\object) while it is read.
class TRVRTFObject {
public:
    TRVRTFObjectType FType = TRVRTFObjectType::rtf_obj_Emb;
    TMemoryStream FData;
    int32_t FWidthTw = 0, FHeightTw = 0;
};

class TRVRTFReader {
public:
    static constexpr int kMaxGroupDepth = 1024;

    TRVRTFReader();
    virtual ~TRVRTFReader();
    TRVRTFReader(const TRVRTFReader&) = delete;
    TRVRTFReader& operator=(const TRVRTFReader&) = delete;

    // Reads the stream from its position to its end (or to the end of the outermost group).
    TRVRTFErrorCode ReadFromStream(TStream& stream);
    // rtf_ec_FileOpenError when the file cannot be opened.
    TRVRTFErrorCode ReadFromFile(StringView fileName);
    // Empties the tables and resets the state (done at the start of every read).
    void Clear();

    // Settings --------------------------------------------------------------------------------------------
    uint32_t DefCodePage = 0; // code page of font names and document information; 0: the system's
    TRVRTFHighlightConvert ConvertHighlight = TRVRTFHighlightConvert::rtf_hl_FixedColors;
    bool ExtractMetafileBitmaps = true;
    int32_t PixelsPerInch = 0; // 0: the process-wide setting (see RVRTFPixelsPerInch)
    // Folder of linked pictures (INCLUDEPICTURE); empty: linked pictures are never opened.
    String BasePath;
    // A tab is reported as a text piece of its own.
    bool TabAsSeparateChar = false;

    // What was read ---------------------------------------------------------------------------------------
    uint32_t CodePage() const { return FCodePage; } // \ansicpg, else DefCodePage
    TRVRTFStyleSheet& StyleSheet() { return FStyleSheet; }
    TRVRTFFontList& FontTable() { return FFontTable; }
    const TRVRTFFontList& FontTable() const { return FFontTable; }
    TRVRTFColorList& ColorTable() { return FColorTable; }
    TRVRTFListTable97& ListTable() { return FListTable; }
    TRVRTFListOverrideTable97& ListOverrideTable() { return FListOverrideTable; }
    TRVRTFReaderState& RTFState() { return FState; }
    const TRVRTFReaderState& RTFState() const { return FState; }
    TRVRTFDocProperties& DocProps() { return FDocProps; }

    // Code pages --------------------------------------------------------------------------------------------
    // 8-bit text in a code page as UTF-16 (the system code page when the given one fails).
    static String AnsiToUnicode(std::string_view s, uint32_t codePage);
    // UTF-16 text in the \ansicpg code page ("?" for what it lacks).
    AnsiString UnicodeToAnsi(StringView w) const;
    // The code page of the current font's charset, else DefCodePage.
    uint32_t GetCurrentCodePage() const;
    // The charset of a font entry without \fcharset: that of the document's code page (\ansicpg, \mac)
    // when one was given, else the default charset (the system code page). A document code page equal
    // to the system's also gives the default charset, so that a document written with default-charset
    // fonts reads back into the same styles.
    uint8_t DefaultFontCharset() const;

    // Events (all optional) ------------------------------------------------------------------------------
    std::function<void(std::string_view text, TRVRTFPosition position)> OnNewText;
    std::function<void(StringView text, TRVRTFPosition position)> OnNewUnicodeText;
    // picture may be none (a linked picture); graphic may be none. A handler that inserts the picture
    // takes the graphic (moves it out) and sets inserted.
    std::function<void(TRVRTFPicture* picture, std::unique_ptr<TGraphic>& graphic, TRVRTFPosition position,
                       StringView fileName, bool& inserted)>
        OnNewPicture;
    // A linked picture: the handler may supply a graphic and mark it as a placeholder (invalid).
    std::function<void(StringView location, std::unique_ptr<TGraphic>& graphic, bool& invalid)> OnImportPicture;
    std::function<void(TRVRTFObject& object, TRVRTFPosition position, bool& inserted)> OnNewObject;
    std::function<void(TRVRTFPosition position, StringView seqName, TRVRTFSeqType numberingType, bool reset,
                       int32_t startFrom)>
        OnNewSeq;
    std::function<void(TRVRTFNoteEventType what, TRVRTFPosition position)> OnNote;
    std::function<void(TRVRTFHeaderFooterType hfType, bool starting, bool& supported)> OnHeaderFooter;
    std::function<void(TRVRTFTableEventKind whatHappens, bool& processed)> OnTable;
    std::function<void()> OnUpdateMarker;
    std::function<void()> OnRequiredPageBreak;
    std::function<void(StringView bookmarkName)> OnBookmarkStart;
    std::function<void(std::string_view keyword, int32_t param, bool fParam, AnsiString& text, bool& doDefault)>
        OnTranslateKeyword;
    std::function<void(TRVRTFProgressStage stage, uint8_t percentDone)> OnProgress;
    std::function<void()> OnEndParsing;

    // The first argument of a field instruction (see RVRTFFields.cpp); positions count from 1.
    static void GetFieldCommandValueEx(StringView code, int& start, String& value, bool allowBackslash, int& length);
    static String GetFieldCommandValue(StringView code);

private:
    using EC = TRVRTFErrorCode;

    // Input (RVRTFReader.cpp).
    bool AtEnd() const { return !FUseLastChar && FInputIndex >= FInputLength && FStreamPos >= FStreamSize; }
    bool ReadByte(uint8_t& c);
    void UngetByte(uint8_t c) { FLastChar = c; FUseLastChar = true; }
    void RefillBuffer();

    // Parsing (RVRTFReader.cpp).
    EC ParseRTF();
    // Ends a read that stopped on error ec (keeping the text of the paragraph being read); answers ec.
    EC StopOnError(EC ec);
    EC PushRTFState();
    EC PopRTFState();
    EC ReadRTFToken();
    EC ProcessKeyword(std::string_view keyword, int32_t param, bool fParam);
    EC ChangeDestination(int32_t action, int32_t param);
    EC OutputAnsiChar(uint8_t c);
    EC OutputWideChar(char16_t w);
    EC FlushRTFText(int c, bool check, bool allowClose);
    EC ReportText(TRVRTFPosition position);
    // Reports the empty paragraph (or line) that a mark opened when nothing followed it (FParaMarkOpen).
    EC CloseOpenParagraph();
    EC HandleUnicodeKeyword(int32_t param);
    EC SetHidden(bool hidden);
    void AppendTmpTo(String& target, uint32_t codePage);

    // Properties and destination ends (RVRTFPropertyKeywords.cpp).
    EC ApplyRTFProperty(int32_t action, int32_t param, bool fParam);
    EC ApplyGeneralProperty(int32_t action, int32_t param);
    void ApplyListLevelProperty(int32_t action, int32_t param);
    EC ApplyNumberingProperty(int32_t action, int32_t param);
    void ApplyBorderProperty(int32_t action, int32_t param);
    void ApplyRowProperty(int32_t action, int32_t param);
    EC EndDestination(const TRVRTFReaderState& closing);
    bool GetColor(int32_t index, TColor& color) const { return FColorTable.Get(index, color); }
    TRVRTFBorderSide* CurrentBorderSide();
    void CompleteRow();
    // Table events (Part of the state: the nesting level the events have reported so far).
    EC CheckTableNesting(bool allowClose);
    EC EndAllTables(bool forced);
    // The table at the current nesting level has ended: one level less, and its row's \pagebb forgotten.
    void ForgetRowPageBreak();
    bool RaiseTable(TRVRTFTableEventKind kind);
    void UpdateMarker();
    void FinalizePara();
    // Calls a handler of text, pictures, sequences or objects: its errors become rtf_ec_Aborted.
    template <typename F>
    EC CallHandler(F&& f) {
        try {
            f();
        } catch (const Exception&) {
            return EC::rtf_ec_Aborted;
        }
        return EC::rtf_ec_OK;
    }

    // Pictures and objects (RVRTFPictures.cpp).
    EC StartPicture();
    EC ReadPictureHex(uint8_t first);
    EC EndPicture();
    EC ReportPicture(TRVRTFPicture* picture, std::unique_ptr<TGraphic>& graphic, StringView fileName, bool& inserted);
    EC ReportInvalidFieldPicture();
    EC EndObjectData();

    // Fields (RVRTFFields.cpp).
    EC EndFieldInstruction(const TRVRTFReaderState& closing);
    EC EndField();
    void TryLinkedPicture(const TRVRTFReaderState& closing);
    EC TrySymbol();
    EC TrySequence();

    // Tables and state.
    TRVRTFStyleSheet FStyleSheet;
    TRVRTFFontList FFontTable;
    TRVRTFColorList FColorTable;
    TRVRTFListTable97 FListTable;
    TRVRTFListOverrideTable97 FListOverrideTable;
    TRVRTFReaderState FState;
    std::vector<TRVRTFReaderState> FSaveList;
    TRVRTFDocProperties FDocProps;

    // State that lives across groups (not restored when a group closes).
    String FBmkStartName;
    bool FFieldPictureIncluded = false;
    std::unique_ptr<TGraphic> FInvalidFieldPicture;
    int32_t FDefFontNumber = 0;
    int32_t FDefFontIndex = -1;
    int32_t FSectionLevel = 0; // \pnseclvl being defined

    // Input.
    TStream* FStream = nullptr;
    int64_t FStreamSize = 0, FStreamPos = 0;
    std::string FInput;
    size_t FInputIndex = 0, FInputLength = 0;
    uint8_t FLastChar = 0;
    bool FUseLastChar = false;
    bool FCallProgress = false;

    // Text.
    AnsiString FText;
    String FTextW;
    AnsiString FTmpString;
    int32_t FSkipNext = 0;
    int FGroupDepth = 0;
    int32_t FBinCount = 0;
    uint8_t FPicHexVal = 0;
    bool FPicHexStrt = true;
    bool FSkipDestIfUnk = false;
    TRVRTFPosition FPosition = TRVRTFPosition::rtf_ts_NewPara;
    bool FForceEvenEmptyNewLine = false;
    // The pending new paragraph (or line) was opened by a paragraph mark \par (or a line mark \line), not
    // by the start of a cell or a note: the end of a cell or of a note text then closes it as a paragraph
    // (or line) of its own, even when it is empty.
    bool FParaMarkOpen = false;
    // A \pard was read in the body after the last \row or \nestrow, and no text since: a \cell that then
    // ends a table nested in its cell ends the paragraph that \pard began after that table, even when it
    // is empty. A \cell right after a nested table's last row ends the cell with that table.
    bool FParaBegunAfterRow = false;
    // By nesting level: a paragraph of the row being read at that level said \pagebb (the row starts a
    // new page). The row's end takes it into the row's properties; the table's end forgets it.
    std::vector<bool> FRowPageBreaks;
    // The last thing read was a \page right after a table's last \row. A \par right after it ends no
    // paragraph: it only keeps that table apart from a table that follows, which the page break goes to.
    bool FPageEndedTable = false;
    // Control words and text bytes read so far, and the count at the last \row or \nestrow.
    uint64_t FTokens = 0, FRowEndToken = 0;
    uint32_t FCodePage = 0;
    bool FAnsiCpgSeen = false; // \ansicpg was read: new fonts take its charset
    int FCurrentNestingLevel = 0;
    // A note's text has defined a table row (\trowd) of its own: only then do its \intbl paragraphs
    // make tables. Paragraphs of a note whose mark stands in a table cell say \intbl as that cell's do.
    bool FNoteRowDefined = false;
    bool FHeaderMet = false, FFooterMet = false;
    bool FShpPictInserted = false, FObjectInserted = false;

    std::unique_ptr<TRVRTFPicture> FPicture;
    std::unique_ptr<TRVRTFObject> FObject;
    std::unique_ptr<TRVRTFMarkerProperties> FPendingPN;
};

// The process-wide pixels-per-inch override of RTF import (0: the screen's, which is 96 here).
int32_t RVRTFPixelsPerInchOverride();
void SetRVRTFPixelsPerInchOverride(int32_t value);
// The pixels per inch a read uses: the override when above 0, else 96.
int32_t RVRTFPixelsPerInch();
// Called with every graphic the reader hands out, just before the event (does nothing by default).
void SetRVRTFGraphicNotification(std::function<void(TGraphic&)> hook);

} // namespace brimlow

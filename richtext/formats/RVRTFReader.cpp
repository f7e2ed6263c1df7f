// The byte-level half of the RTF reader: buffered input, groups, control words, destinations, text
// pieces and code pages.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/core/CodePage.h"
#include "platform/core/FileStream.h"
#include "richtext/formats/RVRTF.h"
#include "richtext/formats/RVRTFCharsetRemap.h"
#include "richtext/formats/RVRTFKeywords.h"
#include "richtext/model/RVUni.h"

namespace brimlow {

namespace {

// Size of each stream read and of FInput. ParseRTF takes raw picture data and plain text in runs
// that end at this block's edge, so a long run is handled in several passes.
constexpr size_t kInputBlock = 4096;
// With this many bytes or fewer left to read at the start, RefillBuffer makes no progress calls;
// the starting and ending calls of ReadFromStream go out whatever the size.
constexpr int64_t kProgressThreshold = 20480;
// Further letters are still consumed, but the word then goes to ProcessKeyword as an empty
// keyword, which counts as unknown.
constexpr int kMaxKeywordLetters = 32;
// Ten digits cover the whole int32_t range and cannot overflow the int64_t that ReadRTFToken sums
// them in.
constexpr int kMaxParamDigits = 10;

// Zero or less means that no override is set; RVRTFPixelsPerInch then answers 96.
std::atomic<int32_t> gPixelsPerInchOverride{0};

std::mutex gNotificationMutex;
// A function-local static is built on first use, so the hook can be set from another file's static
// initializer. Hold gNotificationMutex while touching it.
std::function<void(TGraphic&)>& NotificationHook() {
    static std::function<void(TGraphic&)> hook;
    return hook;
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Returns -1 for a byte that is no hex digit; callers must test for it before shifting the value
// in.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// The name is found by the numeric value of the code, so the array has to follow the order of the
// enum: a code added there needs its name at the same place here.
const char* RVRTFErrorCodeName(TRVRTFErrorCode code) {
    static const char* const kNames[] = {"rtf_ec_OK",         "rtf_ec_StackUnderflow", "rtf_ec_StackOverflow",
                                         "rtf_ec_UnmatchedBrace", "rtf_ec_InvalidHex", "rtf_ec_BadTable",
                                         "rtf_ec_Assertion",  "rtf_ec_EndOfFile",      "rtf_ec_FileOpenError",
                                         "rtf_ec_Exception",  "rtf_ec_InvalidPicture", "rtf_ec_Aborted"};
    return kNames[static_cast<size_t>(code)];
}

int32_t RVRTFPixelsPerInchOverride() { return gPixelsPerInchOverride.load(); }
void SetRVRTFPixelsPerInchOverride(int32_t value) { gPixelsPerInchOverride.store(value); }
int32_t RVRTFPixelsPerInch() {
    const int32_t v = gPixelsPerInchOverride.load();
    return v > 0 ? v : 96;
}

void SetRVRTFGraphicNotification(std::function<void(TGraphic&)> hook) {
    std::lock_guard lock(gNotificationMutex);
    NotificationHook() = std::move(hook);
}

// The hook is copied under the lock and called after the lock is released. A hook that installs
// another hook would otherwise lock the same non-recursive mutex twice, and a slow one would hold
// up other threads.
void RVRTFNotifyGraphic(TGraphic& graphic) {
    std::function<void(TGraphic&)> hook;
    {
        std::lock_guard lock(gNotificationMutex);
        hook = NotificationHook();
    }
    if (hook) hook(graphic);
}

TRVRTFReader::TRVRTFReader() = default;
TRVRTFReader::~TRVRTFReader() = default;

// Resets everything that belongs to one document, so that a reader can be used again. The stream
// fields are left alone, because ReadFromStream sets FStream, FStreamPos and FStreamSize before it
// calls this. A new per-document field has to be reset here too, or it leaks into the next
// document.
void TRVRTFReader::Clear() {
    FStyleSheet.Clear();
    FFontTable.Clear();
    FColorTable.Clear();
    FListTable.Clear();
    FListOverrideTable.Clear();
    FSaveList.clear();
    FState.Reset();
    FPosition = TRVRTFPosition::rtf_ts_NewPara;
    FUseLastChar = false;
    FPicture.reset();
    FObject.reset();
    FPendingPN.reset();
    FCodePage = DefCodePage;
    FAnsiCpgSeen = false;
    FSkipNext = 0;
    FGroupDepth = 0;
    FCurrentNestingLevel = 0;
    FNoteRowDefined = false;
    FForceEvenEmptyNewLine = false;
    FPageEndedTable = false;
    FParaBegunAfterRow = false;
    FRowPageBreaks.clear();
    FTokens = FRowEndToken = 0;
    // A positive value set by the caller survives; otherwise the override or the default of 96 is
    // taken.
    if (PixelsPerInch <= 0) PixelsPerInch = RVRTFPixelsPerInch();
    FShpPictInserted = false;
    FObjectInserted = false;
    FHeaderMet = FFooterMet = false;
    FBmkStartName.clear();
    FFieldPictureIncluded = false;
    FInvalidFieldPicture.reset();
    FDefFontNumber = 0;
    FDefFontIndex = -1;
    FSectionLevel = 0;
    FText.clear();
    FTextW.clear();
    FTmpString.clear();
    FBinCount = 0;
    FPicHexStrt = true;
    FSkipDestIfUnk = false;
}

// Input ----------------------------------------------------------------------------------------------------

void TRVRTFReader::RefillBuffer() {
    // The percentage counts bytes already fetched into the buffer, measured from the start of the
    // stream: with FStreamPos 8192 and FStreamSize 40960 it is 20. The size test also keeps the
    // division from dividing by zero.
    if (FCallProgress && FStreamSize > 0) {
        const int64_t percent = FStreamPos * 100 / FStreamSize;
        OnProgress(TRVRTFProgressStage::rvprtfprRunning, static_cast<uint8_t>(std::clamp<int64_t>(percent, 0, 100)));
    }
    const int64_t remaining = FStreamSize - FStreamPos;
    // At the end of the stream this is 0 and the buffer stays empty, which ReadByte reports as the
    // end of input.
    const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(kInputBlock)));
    FInputIndex = 0;
    FInputLength = 0;
    if (want == 0) return;
    const int64_t got = FStream->Read(FInput.data(), static_cast<int64_t>(want));
    if (got <= 0) {
        FStreamPos = FStreamSize; // the stream is shorter than it said: its end
        return;
    }
    FInputLength = static_cast<size_t>(got);
    FStreamPos += got;
}

// A byte given back comes first, from FLastChar, without touching the buffer. There is room for
// one such byte, since FLastChar holds just the latest one read. A false result means the end of
// input and leaves the argument unchanged.
bool TRVRTFReader::ReadByte(uint8_t& c) {
    if (FUseLastChar) {
        FUseLastChar = false;
        c = FLastChar;
        return true;
    }
    if (FInputIndex >= FInputLength) {
        RefillBuffer();
        if (FInputIndex >= FInputLength) return false;
    }
    c = static_cast<uint8_t>(FInput[FInputIndex++]);
    FLastChar = c;
    return true;
}

// Reads from the stream's current position, not from its start, and does not take ownership of the
// stream. Exceptions of the two kinds caught below become result codes.
TRVRTFErrorCode TRVRTFReader::ReadFromStream(TStream& stream) {
    FStream = &stream;
    FStreamPos = stream.Position();
    // A reported size below the current position would make the remaining count negative; this
    // turns it into zero bytes to read.
    FStreamSize = std::max<int64_t>(stream.Size(), FStreamPos);
    Clear();
    FInput.assign(kInputBlock, '\0');
    FInputIndex = FInputLength = 0;
    FCallProgress = FStreamSize - FStreamPos > kProgressThreshold && OnProgress != nullptr;
    if (OnProgress) OnProgress(TRVRTFProgressStage::rvprtfprStarting, 0);
    EC result;
    try {
        result = ParseRTF();
    } catch (const ERVRTFAborted&) {
        result = EC::rtf_ec_Aborted;
    } catch (const Exception&) {
        result = EC::rtf_ec_Exception;
    }
    // clear alone keeps the capacity; shrink_to_fit asks for the block to be given back while the
    // reader lives on.
    FInput.clear();
    FInput.shrink_to_fit();
    if (OnProgress) OnProgress(TRVRTFProgressStage::rvprtfprEnding, 0);
    FStream = nullptr;
    return result;
}

// Only a failure to open the file gives rtf_ec_FileOpenError; what goes wrong later is reported by
// ReadFromStream. The file is closed when the unique_ptr goes out of scope.
TRVRTFErrorCode TRVRTFReader::ReadFromFile(StringView fileName) {
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    } catch (const Exception&) {
        return EC::rtf_ec_FileOpenError;
    }
    return ReadFromStream(*file);
}

// Code pages ------------------------------------------------------------------------------------------------

String TRVRTFReader::AnsiToUnicode(std::string_view s, uint32_t codePage) {
    if (s.empty()) return {};
    // The conversion falls back in steps: the page asked for, then the system's ANSI page, then
    // one question mark for each byte, so three bytes that nothing can decode still give three
    // characters.
    if (auto w = TryMultiByteToString(static_cast<int>(codePage), s)) return *w;
    // Code page 0 is CP_ACP itself, which has just been tried.
    if (codePage != 0)
        if (auto w = TryMultiByteToString(CP_ACP, s)) return *w;
    return String(s.size(), u'?');
}

// The mirror of AnsiToUnicode, starting from the document's code page FCodePage. The last resort
// gives one question mark for each UTF-16 unit.
AnsiString TRVRTFReader::UnicodeToAnsi(StringView w) const {
    if (w.empty()) return {};
    if (auto s = TryStringToMultiByte(static_cast<int>(FCodePage), w)) return *s;
    if (auto s = TryStringToMultiByte(CP_ACP, w)) return *s;
    return AnsiString(w.size(), '?');
}

// The code page follows the current font's charset, so the same byte can decode differently on
// either side of a font change. A font index outside the table, such as -1, gives DefCodePage.
uint32_t TRVRTFReader::GetCurrentCodePage() const {
    const int index = FState.CharProps().FontIndex;
    if (index >= 0 && index < FFontTable.Count()) {
        const uint8_t charset = FFontTable.Items(index).Charset;
        // Macintosh fonts of RTF files are in the code page of their charset, whatever the system's
        // Macintosh code page.
        if (const uint32_t mac = RVRTFMacCharsetCodePage(charset)) return mac;
        return static_cast<uint32_t>(CharsetToCodePage(charset));
    }
    return DefCodePage;
}

// Gives a charset other than 1 only if the document named a code page that resolves differently
// from the system's and that has a charset of its own.
uint8_t TRVRTFReader::DefaultFontCharset() const {
    if (!FAnsiCpgSeen || ResolveCodePage(static_cast<int>(FCodePage)) == ResolveCodePage(CP_ACP)) return 1;
    return CharsetOfCodePage(static_cast<int>(FCodePage)).value_or(1);
}

// Decodes the bytes gathered so far and moves them to the target. OutputWideChar calls this before
// it adds a wide character, which keeps the two kinds in reading order; clearing FTmpString
// prevents the same bytes from being added twice.
void TRVRTFReader::AppendTmpTo(String& target, uint32_t codePage) {
    target += AnsiToUnicode(FTmpString, codePage);
    FTmpString.clear();
}

// The main loop -------------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::ParseRTF() {
    EC ec = EC::rtf_ec_OK;
    // The two digits of a hex character arrive in separate passes of the loop, so the count and
    // the half-built value live outside it. For e9 the value goes from 0x0E to 0xE9.
    int hexDigits = 0;
    uint8_t hexValue = 0;
    uint8_t c = 0;
    while (!AtEnd()) {
        if (FGroupDepth < 0) return StopOnError(EC::rtf_ec_StackUnderflow);
        if (!ReadByte(c)) break;
        // A backslash is not counted here because ProcessKeyword counts the control word it
        // begins. Braces and line breaks count just when they are raw binary data.
        if (FState.ris == TRTFris::risBin || (c != '\\' && c != '\n' && c != '\r' && c != '{' && c != '}')) ++FTokens;
        // Anything but a control word or a line break in the file cancels the pending state, so
        // ProcessKeyword drops a \par only if it is the next thing read.
        if (c != '\\' && c != '\n' && c != '\r') FPageEndedTable = false;
        if (FState.ris == TRTFris::risBin) {
            // Raw bytes: a picture takes them in blocks, skipped destinations drop them in blocks.
            if (!FUseLastChar && (FState.rds == TRTFrds::rdsSkip || (FState.rds == TRTFrds::rdsPict && FPicture))) {
                // The byte in c is already one of FBinCount, hence the minus one, and no more is
                // taken than the buffer holds. With FBinCount 10 and 4 bytes buffered, take is 4,
                // the count drops by 5, and the other 5 bytes come in later passes.
                size_t take = std::min<size_t>(static_cast<size_t>(FBinCount) - 1, FInputLength - FInputIndex);
                if (FState.rds == TRTFrds::rdsPict) {
                    FPicture->FData.Write(&c, 1);
                    FPicture->FData.Write(FInput.data() + FInputIndex, static_cast<int64_t>(take));
                }
                FInputIndex += take;
                FBinCount -= static_cast<int32_t>(take) + 1;
                if (FBinCount < 1) FState.ris = TRTFris::risNorm;
                continue;
            }
            // Other destinations get raw bytes singly; OutputAnsiChar then does the counting down
            // of FBinCount and the return to normal mode.
            ec = OutputAnsiChar(c);
            if (ec != EC::rtf_ec_OK) return StopOnError(ec);
            continue;
        }
        switch (c) {
        case '{':
            // A brace ends the skipping of fallback characters after a Unicode character. A skip
            // count larger than the fallback would otherwise eat text beyond the group.
            FSkipNext = 0;
            ec = PushRTFState();
            break;
        case '}':
            FSkipNext = 0;
            ec = PopRTFState();
            // The brace that closes the outermost group ends the document; bytes after it are not
            // parsed.
            if (ec == EC::rtf_ec_OK && FGroupDepth == 0) goto done;
            break;
        case '\\':
            ec = ReadRTFToken();
            break;
        // Line breaks in the file only wrap the source. Paragraph and line ends reach the text as
        // codes 10 and 13 through OutputAnsiChar.
        case '\n':
        case '\r':
            break;
        default:
            if (FState.ris == TRTFris::risHex) {
                const int v = HexValue(c);
                if (v < 0) return StopOnError(EC::rtf_ec_InvalidHex);
                hexValue = static_cast<uint8_t>((hexValue << 4) | v);
                if (++hexDigits == 2) {
                    hexDigits = 0;
                    FState.ris = TRTFris::risNorm;
                    // A hex pair counts as one fallback character, so the count goes down here,
                    // after the second digit, and not at the control symbol that announced it.
                    if (FSkipNext > 0) --FSkipNext;
                    else ec = OutputAnsiChar(hexValue);
                    hexValue = 0;
                }
            } else if (FState.ris == TRTFris::risNorm) {
                if (FSkipNext > 0) {
                    --FSkipNext;
                } else {
                    ec = OutputAnsiChar(c);
                    // Plain body text that follows is taken in one run.
                    if (ec == EC::rtf_ec_OK && FState.rds == TRTFrds::rdsNorm && !FUseLastChar && !FText.empty()) {
                        // The run skips the table check for its bytes, since OutputAnsiChar has
                        // just made it for the first one and nothing but plain text follows. It
                        // stops at syntax characters, at NUL, which body text drops, and at a tab
                        // that must be a piece of its own. The whole run adds one to FTokens, for
                        // its first byte.
                        size_t i = FInputIndex;
                        const char* data = FInput.data();
                        while (i < FInputLength) {
                            const uint8_t b = static_cast<uint8_t>(data[i]);
                            if (b == '{' || b == '}' || b == '\\' || b == '\n' || b == '\r' || b == 0 ||
                                (b == '\t' && TabAsSeparateChar))
                                break;
                            ++i;
                        }
                        FText.append(data + FInputIndex, i - FInputIndex);
                        FInputIndex = i;
                    }
                }
            } else {
                return StopOnError(EC::rtf_ec_Assertion);
            }
            break;
        }
        if (ec != EC::rtf_ec_OK) return StopOnError(ec);
    }
done:
    UpdateMarker();
    ec = EndAllTables(true);
    if (ec != EC::rtf_ec_OK) return ec;
    // The colour table begins with one placeholder and gains another at each semicolon, so it ends
    // with one entry too many: two semicolons make three entries, of which two are real.
    FColorTable.RemoveLast();
    // Text after the last paragraph mark is a paragraph too, also in a file cut short.
    if (!FText.empty() || !FTextW.empty()) ec = FlushRTFText(-1, true, true);
    // Brace errors are reported after the remaining text has gone out, so a document cut short
    // still delivers what it held.
    if (FGroupDepth < 0) return EC::rtf_ec_StackUnderflow;
    if (FGroupDepth > 0) return EC::rtf_ec_UnmatchedBrace;
    return ec;
}

// The result of the flush is dropped on purpose: the caller gets the error that stopped the parse,
// not a later one.
TRVRTFErrorCode TRVRTFReader::StopOnError(EC ec) {
    // The text read so far of the paragraph being read is reported, as every paragraph before it was;
    // not after a handler failed (rtf_ec_Aborted), which is not called again.
    if (ec != EC::rtf_ec_Aborted && (!FText.empty() || !FTextW.empty())) (void)FlushRTFText(-1, true, false);
    return ec;
}

// Entering a group saves a full copy of the state and goes on with the same values, so formatting
// and destination are inherited and changes end with the group. FSaveList and FGroupDepth grow
// together here and shrink together in PopRTFState.
TRVRTFErrorCode TRVRTFReader::PushRTFState() {
    if (FGroupDepth >= kMaxGroupDepth) return EC::rtf_ec_StackOverflow;
    FSaveList.push_back(FState);
    FState.ris = TRTFris::risNorm;
    ++FGroupDepth;
    // Each group directly inside the style sheet is one style. It starts as paragraph style 0 and
    // keeps those values unless its own control words change them; if no entry can be added, the
    // group is skipped.
    if (FState.rds == TRTFrds::rdsStyleSheet) {
        if (TRVRTFStyleSheetEntry* entry = FStyleSheet.Add()) {
            entry->Number = 0;
            entry->StyleType = TRVRTFStyleSheetType::rtf_sst_Par;
            FState.rds = TRTFrds::rdsStyleSheetEntry;
        } else {
            FState.rds = TRTFrds::rdsSkip;
        }
    }
    return EC::rtf_ec_OK;
}

// Leaves a group in a fixed order: first whatever needs the closing group's state, then the
// restoring of the saved state, then the steps that write into the restored state. Moving a step
// across the restore makes it read or change the wrong group.
TRVRTFErrorCode TRVRTFReader::PopRTFState() {
    if (FSaveList.empty()) return EC::rtf_ec_StackUnderflow;
    // The outermost group is about to close; the handler runs while its state is still the current
    // one.
    if (FGroupDepth == 1) {
        UpdateMarker();
        if (OnEndParsing) OnEndParsing();
    }
    TRVRTFReaderState& saved = FSaveList.back();
    // The formatting gathered inside the style's group is the style's definition, so it is copied
    // before the state is replaced. The test on the saved destination leaves out groups nested
    // within the style.
    if (FState.rds == TRTFrds::rdsStyleSheetEntry && saved.rds == TRTFrds::rdsStyleSheet) {
        if (TRVRTFStyleSheetEntry* entry = FStyleSheet.Last()) {
            entry->CharProps = FState.CharProps();
            entry->ParaProps = FState.ParaProps();
        }
    }
    // A field instruction may be split over nested groups. Each inner group starts with a copy of
    // the code so far and hands back the longer one, so that the outer group goes on from there.
    if (FState.rds == TRTFrds::rdsFldInst) saved.FFieldCode = FState.FFieldCode;
    EC ec = EC::rtf_ec_OK;
    if (FState.rds == TRTFrds::rdsNorm) {
        // Pending body text must go out before the restore, while FState still holds the
        // formatting it was written with.
        ec = FlushRTFText(-1, false, false);
        if (ec != EC::rtf_ec_OK) return ec;
        // A note text's last paragraph (or line) mark opens one more paragraph (or line), which the end
        // of the note closes: the last paragraph of a note needs no mark of its own, as in a table cell.
        if (FState.FInNote && !FSaveList.back().FInNote) {
            ec = CloseOpenParagraph();
            if (ec != EC::rtf_ec_OK) return ec;
        }
    }
    // A nested group with the same destination as its parent does not end that destination; this
    // happens at the group that opened it.
    if (FState.rds != FSaveList.back().rds) {
        // The closing state must survive the end action: it may read the field code of the group.
        ec = EndDestination(FState);
        if (ec != EC::rtf_ec_OK) return ec;
    }
    // A SEQ field read from its instruction skips the result that follows.
    if (FState.rds == TRTFrds::rdsFldInst && FState.FFieldInserted) FSaveList.back().FFieldInserted = true;
    // Nested groups inherit the header or footer type, so it differs from the saved one just when
    // the header's or footer's own group closes. Its tables are checked before the end is
    // announced, so they are dealt with while the handler is still in that part.
    const TRVRTFHeaderFooterType closingHF = FState.FHFType;
    if (closingHF != FSaveList.back().FHFType && closingHF != TRVRTFHeaderFooterType::rtf_hf_MainText &&
        OnHeaderFooter) {
        ec = CheckTableNesting(true);
        if (ec != EC::rtf_ec_OK) return ec;
        bool supported = false;
        OnHeaderFooter(closingHF, false, supported);
    }
    // These values come from the closing state, which the move below overwrites, so they are kept
    // in locals for the steps after it.
    const bool noteEnded = FState.FInNote && !FSaveList.back().FInNote;
    const TRTFrds closingRds = FState.rds;
    std::optional<std::array<TRVRTFMarkerProperties, 11>> sectionLevels;
    if (closingRds == TRTFrds::rdsPNSecLvl) sectionLevels = FState.SectProps().FDefMarkerPropsList;
    FState = std::move(FSaveList.back());
    FSaveList.pop_back();
    --FGroupDepth;
    if (noteEnded) {
        // A note's text is a document of its own: tables begun in it end with it, finished or not, and
        // the paragraph its final mark ended is the note's, so the text after the note continues the
        // paragraph the note stands in.
        ec = EndAllTables(true);
        if (ec != EC::rtf_ec_OK) return ec;
        const TRVRTFParaProperties& para = FState.ParaProps();
        // The note reset the level to 0; the restored paragraph tells which level the body stands
        // at.
        FCurrentNestingLevel = para.InTable ? std::max(0, para.NestingLevel) : 0;
        FPosition = TRVRTFPosition::rtf_ts_ContinuePara;
        FParaMarkOpen = false;
        if (OnNote) OnNote(TRVRTFNoteEventType::rtf_ne_End, FPosition);
    }
    // Section numbering levels belong to the section, not to the group that defines them.
    if (closingRds == TRTFrds::rdsPNSecLvl && sectionLevels) FState.MutableSectProps().FDefMarkerPropsList = std::move(sectionLevels);
    // The marker built up in FPendingPN becomes part of the paragraph that encloses the numbering
    // group. It is set after the restore, because the group's own paragraph properties are gone by
    // then.
    if (closingRds == TRTFrds::rdsPN && FState.rds != TRTFrds::rdsPN && FPendingPN) {
        FState.MutableParaProps().MarkerProps = *FPendingPN;
        FPendingPN.reset();
    }
    return EC::rtf_ec_OK;
}

// Called with the backslash already read. A letter starts a word with an optional minus sign and
// number; another byte is a control symbol by itself, with no parameter and no delimiter after it.
TRVRTFErrorCode TRVRTFReader::ReadRTFToken() {
    uint8_t c = 0;
    if (!ReadByte(c)) return EC::rtf_ec_EndOfFile;
    if (!IsLetter(c)) {
        const char symbol = static_cast<char>(c);
        return ProcessKeyword(std::string_view(&symbol, 1), 0, false);
    }
    char letters[kMaxKeywordLetters];
    int letterCount = 0;
    bool tooLong = false;
    bool have = true;
    while (have && IsLetter(c)) {
        // Surplus letters have to be consumed as well, or they would turn up as document text.
        if (letterCount < kMaxKeywordLetters) letters[letterCount++] = static_cast<char>(c);
        else tooLong = true;
        have = ReadByte(c);
    }
    bool negative = false;
    if (have && c == '-') {
        negative = true;
        have = ReadByte(c);
    }
    int digits = 0;
    int64_t value = 0;
    while (have && IsDigit(c)) {
        if (++digits <= kMaxParamDigits) value = value * 10 + (c - '0');
        have = ReadByte(c);
    }
    bool fParam = digits > 0;
    int32_t param = 0;
    // A number that is too long or outside int32_t leaves param at 0 while fParam stays true:
    // 9999999999 has ten digits but exceeds the maximum, so it is passed as a given 0.
    if (fParam && digits <= kMaxParamDigits) {
        if (negative) value = -value;
        if (value >= INT32_MIN && value <= INT32_MAX) param = static_cast<int32_t>(value);
    }
    // One space after a control word belongs to the word and is swallowed; any other byte is the
    // start of what follows and is given back.
    if (have && c != ' ') UngetByte(c);
    if (tooLong) return ProcessKeyword(std::string_view(), param, fParam);
    return ProcessKeyword(std::string_view(letters, static_cast<size_t>(letterCount)), param, fParam);
}

// Handles one control word or symbol; an empty keyword stands for one too long to be known. The
// translation handler comes before the table lookup, so it can add text of its own and suppress
// the normal treatment, also for words the table lacks.
TRVRTFErrorCode TRVRTFReader::ProcessKeyword(std::string_view keyword, int32_t param, bool fParam) {
    EC ec = EC::rtf_ec_OK;
    ++FTokens;
    // The exchange clears the flag at every keyword, so just the very next one can be dropped as
    // the \par that follows a table ended by a page break.
    if (std::exchange(FPageEndedTable, false) && keyword == "par" && FState.rds == TRTFrds::rdsNorm && FSkipNext == 0)
        return ec;
    if (OnTranslateKeyword && !keyword.empty()) {
        bool doDefault = true;
        AnsiString text;
        OnTranslateKeyword(keyword, param, fParam, text, doDefault);
        for (char ch : text) {
            ec = OutputAnsiChar(static_cast<uint8_t>(ch));
            if (ec != EC::rtf_ec_OK) return ec;
        }
        if (!doDefault) return EC::rtf_ec_OK;
    }
    const TRVRTFKeyword* kw = keyword.empty() ? nullptr : FindRVRTFKeyword(keyword);
    if (!kw) {
        // A word marked as optional by the preceding \* and not found in the table makes the rest
        // of the group skipped; PopRTFState brings the old destination back. Without the mark, the
        // unknown word alone is ignored and the group's text is read on.
        if (FSkipDestIfUnk) FState.rds = TRTFrds::rdsSkip;
        FSkipDestIfUnk = false;
        return EC::rtf_ec_OK;
    }
    FSkipDestIfUnk = false;
    switch (kw->Kind) {
    case TRVRTFKeywordType::rtf_kwd_Char:
        // A character written as a control word also counts as one fallback character and uses up
        // one of FSkipNext.
        if (FSkipNext == 0) return OutputAnsiChar(static_cast<uint8_t>(kw->Code));
        --FSkipNext;
        return EC::rtf_ec_OK;
    case TRVRTFKeywordType::rtf_kwd_WideChar:
        if (FSkipNext > 0) {
            --FSkipNext;
            return EC::rtf_ec_OK;
        }
        // DefValue holds the character as UTF-16 and Code the byte that stands in for it where no
        // Unicode handler is set or the destination is not body text.
        if (FState.rds == TRTFrds::rdsNorm && OnNewUnicodeText)
            return OutputWideChar(static_cast<char16_t>(kw->DefValue));
        return OutputAnsiChar(static_cast<uint8_t>(kw->Code));
    case TRVRTFKeywordType::rtf_kwd_Dest:
        return ChangeDestination(kw->Code, param);
    case TRVRTFKeywordType::rtf_kwd_Prop:
        // Entries with UseDefault ignore a number in the file; the others fall back to the default
        // if none was given.
        if (kw->UseDefault || !fParam) param = kw->DefValue;
        // Text gathered so far belongs to the old character formatting and must be reported before
        // the property changes, or it would go out with the new one.
        if (FState.rds == TRTFrds::rdsNorm && (kw->Affect == TRVRTFKeywordAffect::rtf_af_CharProp ||
                                               kw->Affect == TRVRTFKeywordAffect::rtf_af_BothProp)) {
            ec = FlushRTFText(-1, true, false);
            if (ec != EC::rtf_ec_OK) return ec;
        }
        return ApplyRTFProperty(kw->Code, param, fParam);
    case TRVRTFKeywordType::rtf_kwd_Spec:
        // This comes before the test for skipped destinations: binary data must be counted off
        // there too, since its bytes may look like braces or backslashes and would upset the
        // groups.
        if (kw->Code == kRVRTFSpecBin) {
            if (param > 0) {
                FState.ris = TRTFris::risBin;
                FBinCount = param;
            }
            return EC::rtf_ec_OK;
        }
        // In skipped parts hex mode is not entered, so the digits are dropped as ordinary bytes
        // and a malformed pair there cannot stop the read.
        if (FState.rds == TRTFrds::rdsSkip || FState.rds == TRTFrds::rdsUpr) return EC::rtf_ec_OK;
        if (kw->Code == kRVRTFSpecHex) {
            FState.ris = TRTFris::risHex;
            return EC::rtf_ec_OK;
        }
        if (kw->Code == kRVRTFSpecSkipDest) {
            // Takes effect at the next control word, which either is known and clears the mark or
            // makes the group be skipped.
            FSkipDestIfUnk = true;
            return EC::rtf_ec_OK;
        }
        return EC::rtf_ec_BadTable;
    }
    return EC::rtf_ec_BadTable;
}

// Destinations -----------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::ChangeDestination(int32_t action, int32_t param) {
    (void)param;
    using DA = TRVRTFDestAction;
    const DA a = static_cast<DA>(action);
    TRTFrds& rds = FState.rds;
    if (rds == TRTFrds::rdsUpr) {
        if (a == DA::Ud) {
            for (auto it = FSaveList.rbegin(); it != FSaveList.rend(); ++it) {
                if (it->rds != TRTFrds::rdsUpr) {
                    rds = it->rds;
                    break;
                }
            }
        }
        return EC::rtf_ec_OK;
    }
    // A destination named within a skipped group must not wake it up; it stays skipped until its
    // closing brace.
    if (rds == TRTFrds::rdsSkip) return EC::rtf_ec_OK;
    EC ec = EC::rtf_ec_OK;
    switch (a) {
    case DA::Skip:
    case DA::Ud:
        rds = TRTFrds::rdsSkip;
        break;
    case DA::Upr:
        rds = TRTFrds::rdsUpr;
        break;
    case DA::ShpPict:
        rds = TRTFrds::rdsShpPict;
        break;
    case DA::NonShpPict:
        // The plain copy of a picture is read just when the \shppict form did not already give
        // one, which avoids inserting it twice.
        rds = FShpPictInserted ? TRTFrds::rdsSkip : TRTFrds::rdsNorm;
        break;
    case DA::Pict:
        return StartPicture();
    case DA::FontTbl:
        FFontTable.Clear();
        rds = TRTFrds::rdsFontTable;
        break;
    case DA::StyleSheet:
        FStyleSheet.Clear();
        rds = TRTFrds::rdsStyleSheet;
        break;
    case DA::ListTable:
        FListTable.Clear();
        rds = TRTFrds::rdsListTable;
        break;
    case DA::LOTable:
        FListOverrideTable.Clear();
        rds = TRTFrds::rdsLOTable;
        break;
    case DA::ColorTbl:
        FColorTable.Clear();
        FColorTable.AddPlaceholder();
        rds = TRTFrds::rdsColorTable;
        break;
    case DA::Info:
        rds = TRTFrds::rdsInfo;
        break;
    case DA::Author:
    case DA::Title:
    case DA::DocComm:
        // Outside the info group these words would send their text to the document properties by
        // mistake, so the group is skipped.
        if (rds != TRTFrds::rdsInfo) {
            rds = TRTFrds::rdsSkip;
            break;
        }
        rds = a == DA::Author ? TRTFrds::rdsAuthor : a == DA::Title ? TRTFrds::rdsTitle : TRTFrds::rdsDocComm;
        FTmpString.clear();
        break;
    case DA::BkmkStart:
        // Body text before the bookmark is reported first, so the bookmark comes after it in the
        // order of events.
        ec = FlushRTFText(-1, true, true);
        if (ec != EC::rtf_ec_OK) return ec;
        FBmkStartName.clear();
        FTmpString.clear();
        rds = TRTFrds::rdsBmkStart;
        break;
    case DA::Field:
        ec = FlushRTFText(-1, true, true);
        if (ec != EC::rtf_ec_OK) return ec;
        rds = TRTFrds::rdsField;
        break;
    case DA::FldInst:
        if (rds == TRTFrds::rdsField) {
            FState.FFieldCode.clear();
            FState.FFieldInserted = false;
            FFieldPictureIncluded = false;
            FInvalidFieldPicture.reset();
            rds = TRTFrds::rdsFldInst;
        }
        break;
    case DA::FldRslt:
        // The instruction has already produced the field's content, so the stored result is
        // skipped; clearing the flag keeps this from affecting another result.
        if (FState.FFieldInserted) {
            rds = TRTFrds::rdsSkip;
            FState.FFieldInserted = false;
        } else {
            rds = TRTFrds::rdsNorm;
        }
        break;
    case DA::NestTableProps:
        rds = TRTFrds::rdsNorm;
        break;
    case DA::Header:
    case DA::Footer: {
        const bool header = a == DA::Header;
        bool& met = header ? FHeaderMet : FFooterMet;
        // Just the first header and the first footer are read. The flag is set before the handler
        // is asked, so a refused one is not offered again.
        if (met) {
            rds = TRTFrds::rdsSkip;
            break;
        }
        met = true;
        FState.FHFType = header ? TRVRTFHeaderFooterType::rtf_hf_Header : TRVRTFHeaderFooterType::rtf_hf_Footer;
        bool supported = false;
        if (OnHeaderFooter) OnHeaderFooter(FState.FHFType, true, supported);
        if (!supported) rds = TRTFrds::rdsSkip;
        break;
    }
    case DA::Footnote:
        // A note is read if there is a handler and it stands in the main text; notes within notes,
        // headers or footers are skipped with all their content.
        if (!OnNote || FState.FInNote || FState.FHFType != TRVRTFHeaderFooterType::rtf_hf_MainText) {
            rds = TRTFrds::rdsSkip;
            break;
        }
        // The body's tables that the note's paragraph is not in end before the note, as at its mark.
        ec = FlushRTFText(-1, true, true);
        if (ec != EC::rtf_ec_OK) return ec;
        OnNote(TRVRTFNoteEventType::rtf_ne_Start, FPosition);
        rds = TRTFrds::rdsNorm;
        {
            // The note begins outside any table. The change is made in the group's own state, so
            // the body's paragraph gets its table properties back when the note's group closes.
            TRVRTFParaProperties& para = FState.MutableParaProps();
            para.InTable = false;
            para.NestingLevel = 0;
        }
        // The flag is part of the saved state: groups inside the note inherit it, and PopRTFState
        // finds the end of the note where it is set in the closing state but not in the saved one.
        FState.FInNote = true;
        FParaMarkOpen = false;
        FNoteRowDefined = false;
        FCurrentNestingLevel = 0;
        break;
    case DA::PN:
        rds = TRTFrds::rdsPN;
        FPendingPN = std::make_unique<TRVRTFMarkerProperties>();
        break;
    case DA::PNTextAfter:
    case DA::PNTextBefore:
        if (rds == TRTFrds::rdsPN)
            rds = a == DA::PNTextAfter ? TRTFrds::rdsPNTextAfter : TRTFrds::rdsPNTextBefore;
        else
            rds = TRTFrds::rdsSkip;
        break;
    case DA::List:
        // AddList runs just when the destination is the list table, because && stops at a false
        // left side, so a stray list group adds nothing and is skipped. The override and level
        // cases work alike.
        rds = rds == TRTFrds::rdsListTable && FListTable.AddList() ? TRTFrds::rdsList : TRTFrds::rdsSkip;
        break;
    case DA::ListName:
        if (rds == TRTFrds::rdsList) rds = TRTFrds::rdsListName;
        break;
    case DA::ListLevel:
        if (rds == TRTFrds::rdsList && FListTable.Last() && FListTable.Last()->AddLevel())
            rds = TRTFrds::rdsListLevel;
        else
            rds = TRTFrds::rdsSkip;
        break;
    case DA::LevelText:
    case DA::LevelNumbers:
        if (rds == TRTFrds::rdsListLevel)
            rds = a == DA::LevelText ? TRTFrds::rdsListLevelText : TRTFrds::rdsListLevelNumbers;
        else
            rds = TRTFrds::rdsSkip;
        break;
    case DA::ListOverride:
        rds = rds == TRTFrds::rdsLOTable && FListOverrideTable.AddOverride() ? TRTFrds::rdsLO : TRTFrds::rdsSkip;
        break;
    case DA::LfoLevel:
        if (rds == TRTFrds::rdsLO && FListOverrideTable.Last() && FListOverrideTable.Last()->AddLevel())
            rds = TRTFrds::rdsLOLevel;
        else
            rds = TRTFrds::rdsSkip;
        break;
    case DA::Object:
        // With no object handler the group is read as body text, so its result part still reaches
        // the document.
        if (!OnNewObject) {
            rds = TRTFrds::rdsNorm;
        } else {
            FObject = std::make_unique<TRVRTFObject>();
            rds = TRTFrds::rdsObject;
        }
        break;
    case DA::ObjData:
        if (rds == TRTFrds::rdsObject) {
            FObjectInserted = false;
            FPicHexStrt = true;
            rds = TRTFrds::rdsObjData;
        } else {
            rds = TRTFrds::rdsSkip;
        }
        break;
    case DA::Result:
        rds = FObjectInserted ? TRTFrds::rdsSkip : TRTFrds::rdsNorm;
        break;
    }
    return EC::rtf_ec_OK;
}

// Characters --------------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::OutputAnsiChar(uint8_t c) {
    EC ec = EC::rtf_ec_OK;
    switch (FState.rds) {
    case TRTFrds::rdsNorm:
        if (c == 0) break; // a line ends at NUL in stored documents: body text never carries one
        // Codes 10 and 13 are the paragraph and line marks that FlushRTFText acts on. The marker
        // is brought up to date before the mark ends the paragraph, and again for the one that
        // follows if that went well.
        if ((c == 10 || c == 13) && OnUpdateMarker) {
            UpdateMarker();
            ec = FlushRTFText(c, true, true);
            if (ec == EC::rtf_ec_OK) UpdateMarker();
        } else {
            ec = FlushRTFText(c, true, true);
        }
        break;
    case TRTFrds::rdsFontTable:
        // Font names are gathered as bytes, without the closing semicolon. OutputWideChar moves
        // them to the font's name when a wide character interrupts them.
        if (c != ';') FTmpString.push_back(static_cast<char>(c));
        break;
    case TRTFrds::rdsColorTable:
        if (c == ';') FColorTable.AddPlaceholder();
        break;
    case TRTFrds::rdsStyleSheetEntry:
        if (c != ';')
            if (TRVRTFStyleSheetEntry* entry = FStyleSheet.Last()) entry->Name.push_back(static_cast<char>(c));
        break;
    case TRTFrds::rdsPict:
        if (FPicture) {
            if (FState.ris == TRTFris::risBin) FPicture->FData.Write(&c, 1);
            else ec = ReadPictureHex(c);
        }
        break;
    case TRTFrds::rdsObjData:
        if (FObject) {
            if (FState.ris == TRTFris::risBin) {
                FObject->FData.Write(&c, 1);
            } else {
                const int v = HexValue(c);
                if (v < 0) return EC::rtf_ec_InvalidPicture;
                // Two digits make one byte, high half first: 4 stores 0x40, then D completes it to
                // 0x4D and writes it. The half-built byte is kept in fields, since each digit
                // comes in its own call.
                if (FPicHexStrt) {
                    FPicHexVal = static_cast<uint8_t>(v << 4);
                } else {
                    FPicHexVal = static_cast<uint8_t>(FPicHexVal | v);
                    FObject->FData.Write(&FPicHexVal, 1);
                }
                FPicHexStrt = !FPicHexStrt;
            }
        }
        break;
    case TRTFrds::rdsBmkStart:
    case TRTFrds::rdsAuthor:
    case TRTFrds::rdsTitle:
    case TRTFrds::rdsDocComm:
        FTmpString.push_back(static_cast<char>(c));
        break;
    case TRTFrds::rdsFldInst:
        if (c < 0x80) FState.FFieldCode.push_back(static_cast<char16_t>(c));
        else FState.FFieldCode += AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(&c), 1), GetCurrentCodePage());
        break;
    case TRTFrds::rdsPNTextAfter:
        if (FPendingPN) FPendingPN->TextAfter.push_back(static_cast<char>(c));
        break;
    case TRTFrds::rdsPNTextBefore:
        if (FPendingPN) FPendingPN->TextBefore.push_back(static_cast<char>(c));
        break;
    case TRTFrds::rdsListName:
        if (TRVRTFList97* list = FListTable.Last()) list->Name.push_back(static_cast<char>(c));
        break;
    case TRTFrds::rdsListLevelText:
        if (TRVRTFList97* list = FListTable.Last(); list && list->Count() > 0)
            list->Items(list->Count() - 1).Text +=
                AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(&c), 1), GetCurrentCodePage());
        break;
    case TRTFrds::rdsListLevelNumbers:
        if (TRVRTFList97* list = FListTable.Last(); list && list->Count() > 0)
            list->Items(list->Count() - 1).Numbers.push_back(static_cast<char>(c));
        break;
    default:
        break;
    }
    // Counts off a raw byte whatever the destination did with it; at the last one the parser goes
    // back to reading syntax.
    if (FState.ris == TRTFris::risBin && --FBinCount < 1) FState.ris = TRTFris::risNorm;
    return ec;
}

TRVRTFErrorCode TRVRTFReader::OutputWideChar(char16_t w) {
    switch (FState.rds) {
    case TRTFrds::rdsNorm: {
        EC ec = CheckTableNesting(true);
        if (ec != EC::rtf_ec_OK) return ec;
        if (!OnNewUnicodeText || w == 0) break;
        // FText and FTextW are not filled side by side: pending bytes are reported before a wide
        // character is added, and FlushRTFText does the same the other way round. Otherwise the
        // order of the text would be lost.
        if (!FText.empty()) {
            ec = FlushRTFText(-1, false, false);
            if (ec != EC::rtf_ec_OK) return ec;
        }
        FTextW.push_back(w);
        break;
    }
    case TRTFrds::rdsFontTable:
        if (w != u';')
            if (TRVRTFFont* font = FFontTable.Last()) {
                // The bytes before the wide character are decoded first, so the name keeps its
                // order. The bookmark and property cases below do the same.
                AppendTmpTo(font->Name, DefCodePage);
                font->Name.push_back(w);
            }
        break;
    case TRTFrds::rdsBmkStart:
        AppendTmpTo(FBmkStartName, GetCurrentCodePage());
        FBmkStartName.push_back(w);
        break;
    case TRTFrds::rdsAuthor:
        AppendTmpTo(FDocProps.Author, DefCodePage);
        FDocProps.Author.push_back(w);
        break;
    case TRTFrds::rdsTitle:
        AppendTmpTo(FDocProps.Title, DefCodePage);
        FDocProps.Title.push_back(w);
        break;
    case TRTFrds::rdsDocComm:
        AppendTmpTo(FDocProps.Comments, DefCodePage);
        FDocProps.Comments.push_back(w);
        break;
    case TRTFrds::rdsFldInst:
        FState.FFieldCode.push_back(w);
        break;
    case TRTFrds::rdsListLevelText:
        if (TRVRTFList97* list = FListTable.Last(); list && list->Count() > 0) {
            TRVRTFListLevel97& level = list->Items(list->Count() - 1);
            level.Text.push_back(w);
            level.HasUnicodeText = true;
        }
        break;
    default:
        break;
    }
    return EC::rtf_ec_OK;
}

TRVRTFErrorCode TRVRTFReader::HandleUnicodeKeyword(int32_t param) {
    // RTF writes values above 32767 as negative numbers. Keeping the low 16 bits restores them:
    // -3913 becomes 0xF0B7.
    const char16_t w = static_cast<char16_t>(static_cast<uint32_t>(param) & 0xFFFF);
    const int32_t n = FState.CharProps().FSkipAnsiCount;
    switch (FState.rds) {
    case TRTFrds::rdsNorm:
        // Without a Unicode handler the body text leaves the switch and is converted to bytes at
        // the end of the method.
        if (!OnNewUnicodeText) break;
        [[fallthrough]];
    case TRTFrds::rdsFontTable:
    case TRTFrds::rdsBmkStart:
    case TRTFrds::rdsAuthor:
    case TRTFrds::rdsTitle:
    case TRTFrds::rdsDocComm:
    case TRTFrds::rdsFldInst:
    case TRTFrds::rdsListLevelText:
        // The next n characters are the fallback for readers without Unicode and must not appear
        // as well.
        FSkipNext = n;
        return OutputWideChar(w);
    case TRTFrds::rdsPNTextAfter:
    case TRTFrds::rdsPNTextBefore:
        // Symbol fonts map their 256 characters to 0xF000 to 0xF0FF, so the low byte is the
        // character in the font: 0xF0B7 gives 0xB7. This holds for the font named Symbol, which is
        // why the font is looked up first.
        if (FPendingPN && w >= 0xF000 && w <= 0xF0FF) {
            const int index = FPendingPN->FontIndex;
            if (index >= 0 && index < FFontTable.Count() && FFontTable.Items(index).Name == u"Symbol") {
                FSkipNext = n;
                return OutputAnsiChar(static_cast<uint8_t>(w & 0xFF));
            }
        }
        break;
    default:
        break;
    }
    if (n <= 0) return EC::rtf_ec_OK;
    // The character goes out in the document's code page in place of the fallback, which is
    // skipped. OutputAnsiChar does not look at FSkipNext, so the converted bytes are not skipped
    // themselves.
    FSkipNext = n;
    for (char ch : UnicodeToAnsi(StringView(&w, 1))) {
        const EC ec = OutputAnsiChar(static_cast<uint8_t>(ch));
        if (ec != EC::rtf_ec_OK) return ec;
    }
    return EC::rtf_ec_OK;
}

// Text pieces -------------------------------------------------------------------------------------------------

TRVRTFErrorCode TRVRTFReader::ReportText(TRVRTFPosition after) {
    // FPosition says how the piece about to be reported begins, while the argument says how the
    // one after it will begin. So a paragraph mark shows up at the next report: two marks in a row
    // report an empty piece at rtf_ts_NewPara for the second.
    EC ec = EC::rtf_ec_OK;
    const bool nothing = FText.empty() && FTextW.empty();
    if (!FForceEvenEmptyNewLine && nothing) {
        // With no text and no mark pending there is nothing to tell the handler; just the start of
        // the next piece is noted.
        if (FPosition == TRVRTFPosition::rtf_ts_ContinuePara) {
            FPosition = after;
            return ec;
        }
        if (after == TRVRTFPosition::rtf_ts_ContinuePara) return ec; // the pending position is carried over
    }
    // The flag forces a single report and is used up by it.
    FForceEvenEmptyNewLine = false;
    FinalizePara();
    const int index = FState.CharProps().FontIndex;
    const uint8_t charset = index >= 0 && index < FFontTable.Count() ? FFontTable.Items(index).Charset : 1;
    if (OnNewUnicodeText && FTextW.empty() && RVRTFMacCharsetCodePage(charset) != 0 &&
        std::any_of(FText.begin(), FText.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; })) {
        // Macintosh text goes out as the characters it holds, where a remap into Windows bytes would
        // lose those that code page lacks.
        FTextW = AnsiToUnicode(FText, RVRTFMacCharsetCodePage(charset));
        // The text now lives in FTextW; left here, it would stand in both buffers.
        FText.clear();
    }
    if (OnNewUnicodeText && !FTextW.empty()) {
        ec = CallHandler([&] { OnNewUnicodeText(FTextW, FPosition); });
    } else if (OnNewText) {
        if (!FText.empty()) RVRTFRemapCharset(charset, FText);
        ec = CallHandler([&] { OnNewText(FText, FPosition); });
    }
    // The buffers are emptied whatever the handler's result, so a flush made after an error does
    // not report the same text twice.
    FText.clear();
    FTextW.clear();
    FPosition = after;
    FParaMarkOpen = false;
    FParaBegunAfterRow = false;
    return ec;
}

// Reports the empty paragraph or line that a mark has opened and no text has filled. It does
// nothing if text is pending, since that text will open the paragraph itself when it is reported.
TRVRTFErrorCode TRVRTFReader::CloseOpenParagraph() {
    if (!FParaMarkOpen || FPosition == TRVRTFPosition::rtf_ts_ContinuePara || !FText.empty() || !FTextW.empty())
        return EC::rtf_ec_OK;
    // Without this ReportText would return early, as an empty piece followed by
    // rtf_ts_ContinuePara just carries the pending position over.
    FForceEvenEmptyNewLine = true;
    return ReportText(TRVRTFPosition::rtf_ts_ContinuePara);
}

// Takes a character to add, a mark (10 or 13), or -1 to report what is pending without adding
// anything. With check set, the tables are first brought in line with the current paragraph, which
// may itself fail.
TRVRTFErrorCode TRVRTFReader::FlushRTFText(int c, bool check, bool allowClose) {
    EC ec = EC::rtf_ec_OK;
    if (check) {
        ec = CheckTableNesting(allowClose);
        if (ec != EC::rtf_ec_OK) return ec;
    }
    // The tab is reported alone: a, tab, b gives three pieces, with the text before it sent first.
    if (c == '\t' && TabAsSeparateChar) {
        ec = ReportText(TRVRTFPosition::rtf_ts_ContinuePara);
        if (ec != EC::rtf_ec_OK) return ec;
        FText = "\t";
        return ReportText(TRVRTFPosition::rtf_ts_ContinuePara);
    }
    if (c >= 0 && c != 10 && c != 13) {
        // Wide text waiting from earlier must go out before a byte is added, or the two would
        // change places.
        if (!FTextW.empty()) {
            ec = ReportText(TRVRTFPosition::rtf_ts_ContinuePara);
            if (ec != EC::rtf_ec_OK) return ec;
        }
        FText.push_back(static_cast<char>(c));
        return ec;
    }
    const TRVRTFPosition after = c == 10   ? TRVRTFPosition::rtf_ts_NewPara
                                 : c == 13 ? TRVRTFPosition::rtf_ts_NewLine
                                           : TRVRTFPosition::rtf_ts_ContinuePara;
    ec = ReportText(after);
    // ReportText clears FParaMarkOpen, so it is set afterwards, and just if the report succeeded
    // and the mark is what the next piece will start with.
    if ((c == 10 || c == 13) && ec == EC::rtf_ec_OK && FPosition == after) FParaMarkOpen = true;
    return ec;
}

// Hiding is a switch between pieces of text: what is pending is reported with the old setting,
// then the new one is stored. Outside body text there is nothing to report and the property is
// simply set.
TRVRTFErrorCode TRVRTFReader::SetHidden(bool hidden) {
    if (FState.CharProps().Hidden == hidden) return EC::rtf_ec_OK;
    if (FState.rds != TRTFrds::rdsNorm) {
        FState.MutableCharProps().Hidden = hidden;
        return EC::rtf_ec_OK;
    }
    EC ec = EC::rtf_ec_OK;
    if (hidden) {
        // A pending paragraph start is reported even without text. In that case the empty piece
        // gets the hidden setting at once, while pending visible text still goes out as visible.
        FForceEvenEmptyNewLine = true;
        if (FText.empty() && FTextW.empty()) FState.MutableCharProps().Hidden = true;
    }
    ec = FlushRTFText(-1, true, false);
    // The flush can return before ReportText uses up the flag; left set, it would force an empty
    // piece later.
    FForceEvenEmptyNewLine = false;
    FState.MutableCharProps().Hidden = hidden;
    return ec;
}

} // namespace brimlow

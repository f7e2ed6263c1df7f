// The RVF reader's state (used by TCustomRVData::ReadRVFStream; the application calls the document's
// LoadRVFFromStream / InsertRVFFromStream / AppendRVFFromStream instead).
//
// The whole rest of the stream is read into one buffer (a memory stream's bytes are used where they
// are) and lines are taken from it in place, in one of these modes:
//   rmText          the bytes up to the first NUL, CR or LF; then a CR, an LF and a NUL are skipped
//                   when present
//   rmBeforeBinary  as rmText, but CR LF must follow; the next line is a data block
//   rmBinary        int32 count N and N bytes (a negative N or one past the buffer fails the read)
//   rmBeforeUnicode as rmText, but CR LF must follow; the next lines are raw UTF-16
//   rmUnicode       16-bit units up to U+2029 or 0 or the end; the U+2029 or 0 is skipped
//   rmAfterUnicode  after the last raw UTF-16 line: its U+2029 is skipped, then rmText
// A record with ReadMode 2 and one data line has that line as a data block right after its header
// (also when the record is skipped). Every line consumes at least one byte, so a read ends after at most as many lines as the stream has
// bytes. Header lines are parsed field by field (RVFMisc.h); a field that must be there and is not, or
// a number that does not fit 32 bits, fails the read. Items read before the failing record stay.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "richtext/formats/RVFReadState.h"
#include "richtext/model/CRVData.h"

namespace brimlow {

class TCustomRVInfos;

class TRVFReader {
public:
    TRVFReader(TCustomRVData& rvData, TRVFReadRequest& request) : FData(rvData), A(request), FRecord(rvData) {}
    bool Read(TStream& stream);

private:
    // The current record's header (the item's share of it is FRecord: ReadType, Name, UTF8Strings and
    // the style-name flag live there).
    struct THeader {
        int32_t StyleNo = 0, ParaNo = 0, ExtraValue = 0, DataCount = 0, DataRead = 0;
        std::unique_ptr<TCustomRVItemInfo> Item;
        int32_t Version = 1, SubVersion = 0;
        int32_t RaiseEvent = 0, PersistentCheckpoint = 0;
        TRVTag CheckPointTag;
        String ExtraDocumentName;
    };

    bool Has(TRVFOption option) const { return FOptions.Contains(option); }
    void Warn(TRVFWarning warning);
    bool ReadLines();
    std::string_view ReadDataLine();
    bool SkipLineEnd();
    bool ReadHeaderLine(std::string_view line);
    bool InsertItem(std::string_view line);
    bool PlaceItem(std::unique_ptr<TCustomRVItemInfo> item, TRVRawByteString text);
    void ContinueParagraph(TCustomRVItemInfo& item);
    // The pending checkpoint (the document's waiting one, or one read from a record).
    bool HasPendingCP() const { return FPendingIsDocs || FPendingCP; }
    std::unique_ptr<TRVCPInfo> TakePendingCP();
    void DiscardPendingCP();
    bool MapAssociatedTextStyle(TCustomRVItemInfo& item);
    // A list marker's list style through the list map; oldListNo receives the number before mapping.
    void MapListMarker(TCustomRVItemInfo& item, int& oldListNo);

    // Special records (RVFSettingRecords.cpp).
    bool ReadSpecialRecord(std::string_view line);
    bool ReadBackgroundLine(std::string_view line);
    void ApplyBackgroundStyle(int32_t style);
    bool ReadStyleCollection(std::string_view line, int kind);
    // The line's bytes (hexadecimal text for ReadType 0); false for bad hexadecimal text.
    bool LineBytes(std::string_view line, std::string& bytes) const;
    void ApplyStyleCollection(TCustomRVInfos& target, TCustomRVInfos& read, std::unique_ptr<TRVIntegerList>& mapping,
                              TRVFReaderStyleMode mode);

    TCustomRVData& FData;
    TRVFReadRequest& A;
    TRVFRecordState FRecord;
    TRVFOptions FOptions;
    std::string_view FBuffer;   // the bytes read: a memory stream's own, or FOwnedBuffer
    std::string FOwnedBuffer;
    size_t FPos = 0;
    TRVFReadMode FMode = TRVFReadMode::rmText;
    TRVFReadState FState = TRVFReadState::rstHeader;
    THeader FHeader;
    TRVFStyleMappings* FMaps = nullptr;
    TRVCPInfo* FPrevCP = nullptr;
    bool FPendingIsDocs = false;
    std::unique_ptr<TRVCPInfo> FPendingCP;
    bool FFirst = true;
    int FIndex = 0;
    int FRecordParaNo = 0; // the paragraph style the first item of the current record got
};

} // namespace brimlow

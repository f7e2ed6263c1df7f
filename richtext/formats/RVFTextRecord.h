// RVF records of text items, as the document's RVF writer puts them out.
//
// A run of text items becomes one record: a header line and one data line per item. Every item after
// the first starts a paragraph and has the first item's style number, paragraph reference, options
// (AND 63), tag as written (an empty string tag is written as no tag) and hint, and carries no
// checkpoint.
//
// Header line, fields separated by one space ("%s %d %s %d %d %s%s"):
//   text-style reference | LineCount | paragraph reference (-1: continues the previous paragraph) |
//   options AND 63 | ReadMode | tag | [" " + hint in double quotes, inner quotes doubled, encoded]
// ReadMode is 3 when the first item is Unicode and the RVF is text RVF, otherwise 0.
// Data line of one item:
//   8-bit text:            the bytes (NUL as "?"), then CR LF
//   Unicode, text RVF:     the UTF-16LE bytes as hexadecimal text (unit 0 as "?"), then CR LF
//   Unicode, binary RVF:   the UTF-16LE bytes (unit 0 as "?"), then 29 20 (U+2029)
// A record of 8-bit texts one of which holds CR or LF (which would end its data line early) is written
// as Unicode (rvioUnicode set), its texts converted to UTF-16 through their code pages (a byte a code
// page cannot carry becomes "?"). A Unicode record of binary RVF one of whose texts holds U+2029 is
// written in the hexadecimal form with ReadMode 3. A reader hex-decodes only Unicode records.
// Example: the Unicode paragraph "AB" in style 0, paragraph style 0, no tag:
//   text RVF:   "0 1 0 8 3 0" CR LF "41004200" CR LF
//   binary RVF: "0 1 0 8 0 0" CR LF 41 00 42 00 29 20
// A checkpoint record ("-2 1 0 0 0 tag raiseEvent persistent" CR LF, then the encoded name and CR LF)
// stands directly before the record of the item that owns the checkpoint.
#pragma once

#include "platform/core/Stream.h"
#include "richtext/model/RVTypes.h"

namespace brimlow {

class TCustomRVData;
class TRVCPInfo;
class TCustomRVItemInfo;

// The paragraph reference a record of item itemNo writes: -1 when it continues a paragraph.
int RVFTextRecordParaRef(const TCustomRVData& rvData, int itemNo);
// True when the item's text cannot be written as it is (see above).
bool RVFTextNeedsHexForm(const TCustomRVItemInfo& item, bool binary);
// True when text item itemNo may join the record that begins with text item firstItemNo.
bool RVFCanJoinTextRecord(const TCustomRVData& rvData, int firstItemNo, int itemNo);
// Writes the checkpoint record of cp (nothing for none).
void WriteRVFCheckpoint(TStream& stream, bool tagsArePChars, const TRVCPInfo* cp);
// Writes items firstItemNo .. firstItemNo + count - 1 as one text record, the first item's checkpoint
// record before it. Requires: count >= 1 and the items form a run as told above.
void WriteRVFTextRecord(TStream& stream, const TCustomRVData& rvData, int firstItemNo, int count);
// Writes the characters startOffs .. endOffs - 1 (offsets as GetOffsBeforeItem counts them) of item
// itemNo as a text record of one line with the given paragraph reference and options (rvioUnicode is
// added for Unicode text); a non-text item writes an empty text in its associated text style.
// withCheckpoint: the item's checkpoint record first; withHint: the hint in the header.
void WriteRVFOneTextItem(TStream& stream, const TCustomRVData& rvData, int itemNo, int startOffs, int endOffs,
                         int paraRef, TRVItemOptions itemOptions, bool withCheckpoint, bool withHint);

} // namespace brimlow

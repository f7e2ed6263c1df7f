// What the documents and items read and change in the style sheet, in one narrow place. Every style
// index may be out of range: reading one gives the invalid style's value (never a failure); changing
// one does nothing.
#pragma once

#include <cstdint>

#include "platform/core/String.h"
#include "richtext/model/RVStyleTypes.h"


namespace brimlow {

class TRVStyle;

enum class TRVStyleKind : uint8_t { Text, Para, List };

int RVStyleCount(const TRVStyle& style, TRVStyleKind kind);
bool RVStyleStandard(const TRVStyle& style, TRVStyleKind kind, int index);
const String& RVStyleName(const TRVStyle& style, TRVStyleKind kind, int index);
int RVBaseStyleNo(const TRVStyle& style, TRVStyleKind kind, int index);
void RVSetBaseStyleNo(TRVStyle& style, TRVStyleKind kind, int index, int value);
// The next style of a text style (NextStyleNo) or paragraph style (NextParaNo); -1 for list styles.
int RVNextStyleNo(const TRVStyle& style, TRVStyleKind kind, int index);
void RVSetNextStyleNo(TRVStyle& style, TRVStyleKind kind, int index, int value);
// Frees the style at index (later styles move down; nothing is renumbered).
void RVDeleteStyle(TRVStyle& style, TRVStyleKind kind, int index);

bool RVTextStyleUnicode(const TRVStyle& style, int styleNo);
uint8_t RVTextStyleCharset(const TRVStyle& style, int styleNo);
bool RVTextStyleJump(const TRVStyle& style, int styleNo);
TCursor RVTextStyleJumpCursor(const TRVStyle& style, int styleNo);
TCursor RVJumpCursor(const TRVStyle& style);
// rvprModifyProtect or rvprConcateProtect in the text style's Protection.
bool RVTextStyleConcateProtected(const TRVStyle& style, int styleNo);
TRVBiDiMode RVTextStyleBiDiMode(const TRVStyle& style, int styleNo);
int RVParaDefStyleNo(const TRVStyle& style, int paraNo);
void RVSetParaDefStyleNo(TRVStyle& style, int paraNo, int value);
TRVBiDiMode RVParaBiDiMode(const TRVStyle& style, int paraNo);

int RVSpacesInTab(const TRVStyle& style);
int RVDefCodePage(const TRVStyle& style);
int RVDefUnicodeStyle(const TRVStyle& style);
void RVSetDefUnicodeStyle(TRVStyle& style, int value);
bool RVUseSound(const TRVStyle& style);
bool RVStyleHoverSensitive(const TRVStyle& style, int styleNo);

} // namespace brimlow

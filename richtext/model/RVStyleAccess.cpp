/*
 * Reads and changes single properties of a sheet's styles, chosen by kind and index, so that
 * callers need neither the collections nor the style classes. Calls for one style go through Text,
 * Para or Info, which fetch the style from the sheet, and no state is kept here. A bad text or
 * paragraph index reads the collection's invalid style, and a bad list index reads a fallback
 * value, while the setters and RVDeleteStyle check the index with InRange first. After a deletion,
 * an index the caller still holds may name another style.
 */
#include "richtext/model/RVStyleAccess.h"

#include "platform/core/Color.h"
#include "richtext/model/RVStyle.h"

namespace brimlow {

namespace {

// The collections answer a bad index with their invalid style, which they make on first use: reading
// goes through the non-const collection.
TRVStyle& Sheet(const TRVStyle& style) { return const_cast<TRVStyle&>(style); }

TFontInfo& Text(const TRVStyle& style, int index) { return Sheet(style).TextStyles().Items(index); }
TParaInfo& Para(const TRVStyle& style, int index) { return Sheet(style).ParaStyles().Items(index); }

TCustomRVInfos* Collection(const TRVStyle& style, TRVStyleKind kind) {
    switch (kind) {
    case TRVStyleKind::Text: return &Sheet(style).TextStyles();
    case TRVStyleKind::Para: return &Sheet(style).ParaStyles();
    default: return &Sheet(style).ListStyles();
    }
}

// The result can be null for list styles only, which is why the readers that take a kind test it
// before use.
TCustomRVInfo* Info(const TRVStyle& style, TRVStyleKind kind, int index) {
    switch (kind) {
    case TRVStyleKind::Text: return &Text(style, index);
    case TRVStyleKind::Para: return &Para(style, index);
    default: // list styles have no invalid style: an index out of range names none
        return index >= 0 && index < style.ListStyles().Count() ? &style.ListStyles().Items(index) : nullptr;
    }
}

// Guards the functions that change a style. Without it a write at a bad text or paragraph index
// would land in the invalid style, and later reads at bad indexes would return the changed value.
bool InRange(const TRVStyle& style, TRVStyleKind kind, int index) {
    return index >= 0 && index < RVStyleCount(style, kind);
}

// RVStyleName returns a reference, so its empty answer needs an object that outlives the call.
const String kNoName;

} // namespace

int RVStyleCount(const TRVStyle& style, TRVStyleKind kind) {
    const TCustomRVInfos* c = Collection(style, kind);
    return c ? c->Count() : 0;
}

bool RVStyleStandard(const TRVStyle& style, TRVStyleKind kind, int index) {
    const TCustomRVInfo* info = Info(style, kind, index);
    return info && info->Standard();
}

const String& RVStyleName(const TRVStyle& style, TRVStyleKind kind, int index) {
    const TCustomRVInfo* info = Info(style, kind, index);
    return info ? info->StyleName() : kNoName;
}

int RVBaseStyleNo(const TRVStyle& style, TRVStyleKind kind, int index) {
    const TCustomRVInfo* info = Info(style, kind, index);
    return info ? info->BaseStyleNo() : -1;
}

void RVSetBaseStyleNo(TRVStyle& style, TRVStyleKind kind, int index, int value) {
    // For list styles the range check also rules out the null that Info can return, so the result
    // is used untested.
    if (InRange(style, kind, index)) Info(style, kind, index)->SetBaseStyleNo(value);
}

int RVNextStyleNo(const TRVStyle& style, TRVStyleKind kind, int index) {
    switch (kind) {
    case TRVStyleKind::Text: return Text(style, index).NextStyleNo();
    case TRVStyleKind::Para: return Para(style, index).NextParaNo();
    default: return -1;
    }
}

void RVSetNextStyleNo(TRVStyle& style, TRVStyleKind kind, int index, int value) {
    // A list index in range passes this check, but neither branch below takes it, so the call
    // changes nothing.
    if (!InRange(style, kind, index)) return;
    if (kind == TRVStyleKind::Text) Text(style, index).SetNextStyleNo(value);
    else if (kind == TRVStyleKind::Para) Para(style, index).SetNextParaNo(value);
}

void RVDeleteStyle(TRVStyle& style, TRVStyleKind kind, int index) {
    // The check uses the count of the same collection that Delete works on, so index names an
    // existing style when the deletion starts.
    if (InRange(style, kind, index)) Collection(style, kind)->Delete(index);
}

bool RVTextStyleUnicode(const TRVStyle& style, int styleNo) { return Text(style, styleNo).Unicode(); }

uint8_t RVTextStyleCharset(const TRVStyle& style, int styleNo) { return Text(style, styleNo).Charset(); }

bool RVTextStyleJump(const TRVStyle& style, int styleNo) { return Text(style, styleNo).Jump(); }

bool RVTextStyleConcateProtected(const TRVStyle& style, int styleNo) {
    const TRVProtectOptions p = Text(style, styleNo).Protection();
    return p.Contains(TRVProtectOption::rvprModifyProtect) || p.Contains(TRVProtectOption::rvprConcateProtect);
}

TRVBiDiMode RVTextStyleBiDiMode(const TRVStyle& style, int styleNo) { return Text(style, styleNo).BiDiMode(); }

int RVParaDefStyleNo(const TRVStyle& style, int paraNo) { return Para(style, paraNo).DefStyleNo(); }

void RVSetParaDefStyleNo(TRVStyle& style, int paraNo, int value) {
    if (InRange(style, TRVStyleKind::Para, paraNo)) Para(style, paraNo).SetDefStyleNo(value);
}

TRVBiDiMode RVParaBiDiMode(const TRVStyle& style, int paraNo) { return Para(style, paraNo).BiDiMode(); }

int RVSpacesInTab(const TRVStyle& style) { return style.SpacesInTab(); }
int RVDefCodePage(const TRVStyle& style) { return style.DefCodePage(); }
int RVDefUnicodeStyle(const TRVStyle& style) { return style.DefUnicodeStyle(); }
void RVSetDefUnicodeStyle(TRVStyle& style, int value) { style.SetDefUnicodeStyle(value); }
bool RVUseSound(const TRVStyle& style) { return style.UseSound(); }
TCursor RVTextStyleJumpCursor(const TRVStyle& style, int styleNo) { return Text(style, styleNo).JumpCursor(); }
TCursor RVJumpCursor(const TRVStyle& style) { return style.JumpCursor(); }

bool RVStyleHoverSensitive(const TRVStyle& style, int styleNo) { return style.StyleHoverSensitive(styleNo); }

} // namespace brimlow

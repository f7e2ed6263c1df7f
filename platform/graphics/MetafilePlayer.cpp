/*
 * Draws a metafile on a canvas by replaying its records in order. PlayMetafile saves the canvas
 * settings, clips to the destination and runs a player, whose PlayWmf or PlayEmf sets up the
 * mapping from the header and walks the records. A record changes the state S or the object table,
 * or draws; the drawing helpers copy pen, brush and font from S to the canvas just before use.
 * Positions stay logical in S and pass through the linear mapping that UpdateMapping derives from
 * the window, the viewport and the destination. Record types without a case are skipped.
 */
#include "platform/graphics/MetafilePlayer.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"

namespace brimlow {

namespace {

using TBytes = std::span<const uint8_t>;

constexpr size_t kPlaceableSize = 22;
// The records decide how often Save runs, so the depth needs a limit; saves beyond it are ignored.
constexpr size_t kMaxSavedStates = 256;
// Set in an object number that names a stock object instead of a table slot: 0x80000005 is stock
// object 5, the hollow brush.
constexpr uint32_t kStockObject = 0x80000000;

// Text alignment flags of the records.
constexpr uint32_t kAlignUpdateCP = 1, kAlignRight = 2, kAlignCenter = 6, kAlignBottom = 8, kAlignBaseline = 24;
// Text output options: the rectangle is filled with the background colour.
constexpr uint32_t kOptionOpaque = 2, kOptionClipped = 4;

// The width stays logical until UsePen scales it, so a pen already selected changes its thickness
// when the mapping changes.
struct TPen {
    TPenStyle Style = TPenStyle::psSolid;
    double Width = 0; // logical units; 0: one pixel
    TColor Color = 0;
};

struct TBrush {
    bool Clear = false;
    TColor Color = 0xFFFFFF;
};

struct TFont {
    double Height = 0; // logical units, negative: character height
    int32_t Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    uint8_t Charset = 1;
    String Face;
};

// One slot of the object table. Only the member that Kind names is used; Other just occupies a
// slot, and selecting it changes nothing.
struct TObject {
    enum TKind { Pen, Brush, Font, Other };
    explicit TObject(TKind kind = Other) : Kind(kind) {}
    TKind Kind;
    TPen P;
    TBrush B;
    TFont F;
};

// The device context's state that the records change and save.
struct TState {
    // Mode 1 makes one logical unit one reference device pixel. Placeable metafiles store the
    // mode, but their mapping does not depend on it.
    int32_t MapMode = 1;
    double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1;
    double VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TColor TextColor = 0, BkColor = 0xFFFFFF;
    bool Transparent = false;
    uint32_t TextAlign = 0;
    double CurX = 0, CurY = 0; // logical
};

// The records' colour reference: 0x00BBGGRR; the top byte (palette flags) is dropped.
TColor ColorRef(uint32_t v) { return static_cast<TColor>(v & 0xFFFFFF); }

TPenStyle PenStyle(uint32_t style) {
    // The low four bits hold the line style; higher bits carry flags such as the geometric one
    // that ExtCreatePen tests. Style 0x00010002 gives 2. The cast needs the first seven TPenStyle
    // values to stand in the records' order.
    const uint32_t s = style & 0xF;
    return s <= 6 ? static_cast<TPenStyle>(s) : TPenStyle::psSolid;
}

// Brush styles: 0 solid, 1 hollow, 2 hatched (drawn in its colour); patterns become a clear brush.
TBrush MakeBrush(uint32_t style, uint32_t color) { return TBrush{style != 0 && style != 2, ColorRef(color)}; }

// One instance plays one metafile: PlayWmf and PlayEmf rely on the initial values of the state and
// do not clear the objects or saved states.
class TPlayer {
public:
    TPlayer(TCanvas& canvas, const TRectF& dest) : C(canvas), Dest(dest) {}

    void PlayWmf(TBytes b);
    void PlayEmf(TBytes b);

private:
    // Logical to destination coordinates.
    double X(double x) const { return Ax * x + Bx; }
    double Y(double y) const { return Ay * y + By; }
    TPointF Pt(double x, double y) const { return {X(x), Y(y)}; }
    TRectF Rect(double l, double t, double r, double b) const {
        double x1 = X(l), x2 = X(r), y1 = Y(t), y2 = Y(b);
        // Sorted after the mapping, because a negative scale swaps the edges. With Ay = -1 and By
        // = 0 a box from 10 to 20 covers -20 to -10.
        if (x2 < x1) std::swap(x1, x2);
        if (y2 < y1) std::swap(y1, y2);
        return {x1, y1, x2, y2};
    }
    void UpdateMapping();

    // Canvas settings from the state.
    void UsePen();
    void UseBrush();
    void UseFont();

    void Select(size_t index);
    void StoreObject(std::optional<size_t> index, const TObject& object);
    void Save();
    void Restore(int32_t which);

    void DrawPolyline(std::span<const TPointF> points, bool closed);
    void DrawRectangle(const TRectF& r);
    void DrawEllipse(const TRectF& r);
    void DrawText(double x, double y, const String& text, uint32_t options, const TRectF* opaque);
    void DrawDib(TBytes info, TBytes bits, const TRectF& r);
    void DrawPackedDib(TBytes dib, const TRectF& r);

    bool WmfRecord(uint16_t function, TBytes p);
    void EmfRecord(uint32_t type, TBytes r);

    // Borrowed, so the canvas must outlive the player.
    TCanvas& C;
    TRectF Dest;
    bool Enhanced = false;
    // Enhanced: reference device pixels of the frame's top left, and destination pixels per device
    // pixel. Placeable: the initial window.
    double FrameX = 0, FrameY = 0, ScaleX = 1, ScaleY = 1, DevPerMMX = 1, DevPerMMY = 1;
    // The current mapping, derived from S, Dest and the frame values. It is not part of the saved
    // state.
    double Ax = 1, Bx = 0, Ay = 1, By = 0;
    TState S;
    std::vector<TState> Saved;
    // Slots by object number; an empty one is free. Select copies an object into S, so emptying
    // its slot does not disturb what is selected or saved.
    std::vector<std::optional<TObject>> Objects;
    // Taken from a 16-bit header field; StoreObject refuses numbers from here up, which bounds the
    // table.
    size_t MaxObjects = 0;
};

void TPlayer::UpdateMapping() {
    double wx = S.WinExtX, wy = S.WinExtY;
    // Zero extents would divide by zero below, so they count as 1.
    if (wx == 0) wx = 1;
    if (wy == 0) wy = 1;
    if (!Enhanced) {
        // The window is drawn into the destination rectangle.
        Ax = Dest.Width() / wx;
        // A negative extent turns the axis. WinOrgY 100 and WinExtY -100 in a destination from 0
        // to 50 give Ay = -0.5 and By = 50, so y 100 lands on 0 and y 0 on 50.
        Ay = Dest.Height() / wy;
        Bx = Dest.Left - S.WinOrgX * Ax;
        By = Dest.Top - S.WinOrgY * Ay;
        return;
    }
    // Logical to reference device pixels: d = (l - window origin) * k + viewport origin.
    double kx = 1, ky = 1;
    // The fixed-unit modes count y upwards, hence the negative ky. The factors are the unit in
    // millimetres times the pixels per millimetre: at 4 pixels per millimetre, mode 2 gives 0.4
    // pixels per unit.
    switch (S.MapMode) {
    case 2: kx = DevPerMMX / 10, ky = -DevPerMMY / 10; break;    // 0.1 mm
    case 3: kx = DevPerMMX / 100, ky = -DevPerMMY / 100; break;  // 0.01 mm
    case 4: kx = DevPerMMX * 0.254, ky = -DevPerMMY * 0.254; break; // 0.01 inch
    case 5: kx = DevPerMMX * 0.0254, ky = -DevPerMMY * 0.0254; break; // 0.001 inch
    case 6: kx = DevPerMMX * 25.4 / 1440, ky = -DevPerMMY * 25.4 / 1440; break; // twips
    case 7:
    case 8:
        kx = S.VpExtX / wx;
        ky = S.VpExtY / wy;
        if (S.MapMode == 7) { // isotropic: the smaller scale in both directions, signs kept
            // With kx = 2 and ky = -3 the common scale is 2, giving 2 and -2.
            const double k = std::min(std::abs(kx), std::abs(ky));
            kx = std::copysign(k, kx);
            ky = std::copysign(k, ky);
        }
        break;
    default: break;
    }
    Ax = kx * ScaleX;
    Ay = ky * ScaleY;
    // This is where logical 0 lands. With WinOrgX 10, kx 2, VpOrgX 5, FrameX 0, ScaleX 1 and
    // Dest.Left 100 it is 100 + (5 - 20) = 85, so x = 10 lands on 20 + 85 = 105.
    Bx = Dest.Left + (S.VpOrgX - S.WinOrgX * kx - FrameX) * ScaleX;
    By = Dest.Top + (S.VpOrgY - S.WinOrgY * ky - FrameY) * ScaleY;
}

void TPlayer::UsePen() {
    // The inside-frame style is drawn as a plain solid line.
    C.Pen.Style = S.Pen.Style == TPenStyle::psInsideFrame ? TPenStyle::psSolid : S.Pen.Style;
    C.Pen.Color = S.Pen.Color;
    const double w = std::abs(S.Pen.Width * Ax);
    // Width 0, widths under 1.5 pixels and values that are not finite give one pixel; 2.6 rounds
    // to 3. The limit of 10000 keeps the conversion to an integer in range.
    C.Pen.Width = w < 1.5 || !std::isfinite(w) ? 1 : static_cast<int32_t>(std::min(w, 10000.0) + 0.5);
}

void TPlayer::UseBrush() {
    C.Brush.Style = S.Brush.Clear ? TBrushStyle::bsClear : TBrushStyle::bsSolid;
    C.Brush.Color = S.Brush.Color;
}

void TPlayer::UseFont() {
    TCanvasFont f;
    f.Name = S.Font.Face.empty() ? String(u"Arial") : S.Font.Face;
    f.PixelsPerInch = 96;
    // The sign is dropped, so neither a negative font height nor an upward y axis gives a negative
    // size.
    double px = std::abs(S.Font.Height * Ay);
    if (px == 0 || !std::isfinite(px)) px = 16; // the default font's character height at 96 pixels per inch
    f.SetHeight(std::min(px, 10000.0));
    // The canvas font knows only bold or not, so weights from 600 up count as bold.
    f.Bold = S.Font.Weight >= 600;
    f.Italic = S.Font.Italic;
    f.Underline = S.Font.Underline;
    f.StrikeOut = S.Font.StrikeOut;
    f.Charset = S.Font.Charset;
    f.Color = S.TextColor;
    C.Font = f;
    // Spacing left on the canvas by the caller would change both the measured and the drawn text;
    // PlayMetafile puts it back at the end.
    C.CharExtra = C.SpaceExtra = 0;
}

void TPlayer::Select(size_t index) {
    // A number outside the table or of an emptied slot leaves the current selection as it is.
    if (index >= Objects.size() || !Objects[index]) return;
    const TObject& o = *Objects[index];
    if (o.Kind == TObject::Pen) S.Pen = o.P;
    else if (o.Kind == TObject::Brush) S.Brush = o.B;
    else if (o.Kind == TObject::Font) S.Font = o.F;
}

// Placeable metafiles put a new object into the lowest free slot (index none); enhanced ones name it.
void TPlayer::StoreObject(std::optional<size_t> index, const TObject& object) {
    if (!index) {
        index = Objects.size();
        // Later records name objects by these slot numbers, so the order of filling matters: with
        // slots 0 to 2 in use and 1 deleted, the next object becomes number 1, and the one after
        // that number 3.
        for (size_t i = 0; i < Objects.size(); ++i)
            if (!Objects[i]) {
                index = i;
                break;
            }
    }
    // Tested before the resize, because in an enhanced metafile the number comes straight from the
    // record and could ask for a huge table.
    if (*index >= MaxObjects) return;
    if (*index >= Objects.size()) Objects.resize(*index + 1);
    Objects[*index] = object;
}

void TPlayer::Save() {
    if (Saved.size() < kMaxSavedStates) Saved.push_back(S);
}

// A negative value counts back from the last saved state; a positive one names a state by its number.
void TPlayer::Restore(int32_t which) {
    // With three saved states, -1 gives index 2, the latest, and 1 gives index 0, the oldest. The
    // state used and those saved after it are then dropped.
    int64_t keep = which < 0 ? static_cast<int64_t>(Saved.size()) + which : int64_t(which) - 1;
    // Catches 0, which gives -1, and numbers beyond the saved states; nothing changes then.
    if (keep < 0 || keep >= static_cast<int64_t>(Saved.size())) return;
    S = Saved[static_cast<size_t>(keep)];
    Saved.resize(static_cast<size_t>(keep));
    // Only the window and viewport values were saved, so the mapping has to be derived from them
    // again.
    UpdateMapping();
}

void TPlayer::DrawPolyline(std::span<const TPointF> points, bool closed) {
    // The points are already in destination coordinates. A single point draws nothing.
    if (points.size() < 2) return;
    UsePen();
    if (closed) {
        UseBrush();
        C.Polygon(points);
    } else {
        C.Polyline(points);
    }
}

void TPlayer::DrawRectangle(const TRectF& r) {
    UsePen();
    UseBrush();
    C.Rectangle(r);
}

void TPlayer::DrawEllipse(const TRectF& r) {
    UsePen();
    UseBrush();
    C.Ellipse(r);
}

void TPlayer::DrawText(double x, double y, const String& text, uint32_t options, const TRectF* opaque) {
    // x and y are logical, while the opaque rectangle is already in destination coordinates. The
    // font comes first because the width and metrics below are measured with it.
    UseFont();
    // Done before the test for empty text, since a record without characters can still fill its
    // rectangle.
    if (opaque && (options & kOptionOpaque)) {
        C.Brush = TCanvasBrush{S.BkColor, TBrushStyle::bsSolid};
        C.FillRect(*opaque);
    }
    if (text.empty()) return;
    // With this flag the text goes to the current position, and the position given in the record
    // is ignored.
    if (S.TextAlign & kAlignUpdateCP) {
        x = S.CurX;
        y = S.CurY;
    }
    double px = X(x), py = Y(y);
    const double width = C.TextWidth(text);
    const TTextMetric tm = C.GetTextMetrics();
    // The baseline value 24 contains the bottom bit 8, so the masked value is compared as a whole.
    // Both shifts bring py to the baseline: a top position of 100 with an ascent of 12 becomes
    // 112.
    const uint32_t vertical = S.TextAlign & kAlignBaseline;
    if (vertical == 0) py += tm.Ascent;
    else if (vertical == kAlignBottom) py -= tm.Descent;
    // Centre (6) contains the bit for right (2), so this too is compared as a whole.
    const uint32_t horizontal = S.TextAlign & kAlignCenter;
    if (horizontal == kAlignCenter) px -= width / 2;
    else if (horizontal == kAlignRight) px -= width;
    // The width is in destination pixels and CurX is logical, hence the division by the scale,
    // which must not be 0.
    if ((S.TextAlign & kAlignUpdateCP) && Ax != 0) S.CurX += (horizontal == kAlignRight ? -width : width) / Ax;
    C.Brush = S.Transparent ? TCanvasBrush{S.BkColor, TBrushStyle::bsClear} : TCanvasBrush{S.BkColor, TBrushStyle::bsSolid};
    const bool clip = opaque && (options & kOptionClipped);
    // The clip is set only around this one output; the restore after it must stay under the same
    // condition to keep the pair balanced.
    if (clip) C.IntersectClip(*opaque);
    C.TextOut(px, py, text);
    if (clip) C.RestoreClip();
}

// Bytes of a bitmap's information header and colour table at the start of info (0: not a bitmap).
size_t DibInfoSize(TBytes info) {
    if (info.size() < 12) return 0;
    const uint32_t headerSize = GetLE<uint32_t>(info, 0);
    if (headerSize < 12 || headerSize > info.size()) return 0;
    size_t colours = 0, colourSize = 4;
    // Headers under 40 bytes follow the old core layout: bit count at offset 10 and colours of
    // three bytes.
    if (headerSize < 40) {
        const uint16_t bitCount = GetLE<uint16_t>(info, 10);
        colours = bitCount <= 8 ? size_t(1) << bitCount : 0;
        colourSize = 3;
    } else {
        const uint16_t bitCount = GetLE<uint16_t>(info, 14);
        const uint32_t used = GetLE<uint32_t>(info, 32);
        // A stored count of 0 means the full table up to 8 bits per pixel and no table above. A
        // 40-byte header with 8 bits gives 256 colours of 4 bytes, 1064 bytes in all.
        colours = used != 0 ? used : bitCount <= 8 ? size_t(1) << bitCount : 0;
        // Only the 40-byte header has its three masks after it; longer headers contain them.
        if (headerSize == 40 && GetLE<uint32_t>(info, 16) == 3) colours += 3; // bit-field masks
    }
    // The table is cut to the bytes at hand, and the product is made in 64 bits because the colour
    // count comes from the data.
    return headerSize + std::min<uint64_t>(info.size() - headerSize, uint64_t(colours) * colourSize);
}

// A packed bitmap: its information header and colours, then its pixels.
void TPlayer::DrawPackedDib(TBytes dib, const TRectF& r) {
    // The pixels have no offset of their own here; they begin where the header and colours end.
    const size_t info = DibInfoSize(dib);
    if (info != 0) DrawDib(dib.first(info), dib.subspan(info), r);
}

// A bitmap (information header and colours, pixels) drawn into r; a bitmap that does not load is left
// out.
void TPlayer::DrawDib(TBytes info, TBytes bits, const TRectF& r) {
    const size_t infoSize = DibInfoSize(info);
    if (infoSize == 0 || r.IsEmpty()) return;
    std::string file = "BM";
    // Records leave out the 14-byte file header that a bitmap file starts with, so one is built in
    // front. With 1064 bytes of header and colours the pixels start at 1078.
    const size_t offBits = 14 + infoSize;
    const size_t total = offBits + bits.size();
    // The file header stores the size in 32 bits, so a larger bitmap cannot be described and is
    // left out.
    if (total > UINT32_MAX) return;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(static_cast<uint32_t>(total));
    put32(0);
    put32(static_cast<uint32_t>(offBits));
    file.append(reinterpret_cast<const char*>(info.data()), infoSize);
    file.append(reinterpret_cast<const char*>(bits.data()), bits.size());
    TBitmap bitmap;
    try {
        bitmap.LoadFromBytes(file);
    } catch (const Exception&) {
        return;
    }
    C.DrawGraphic(bitmap, r);
}

// --- Placeable metafiles -----------------------------------------------------------------------------

String WmfText(TBytes bytes, uint8_t charset) {
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A charset without a code page falls back to the system's ANSI code page.
    const int codePage = CodePageOfCharset(charset).value_or(GetACP());
    // Code page 42 stands for symbol fonts, whose bytes are glyph numbers and not letters; they
    // skip the conversion. They, and text that fails to convert, become characters of the same
    // number below.
    if (codePage != 42)
        if (std::optional<String> text = TryMultiByteToString(codePage, s)) return *text;
    String out;
    for (uint8_t ch : bytes) out.push_back(ch);
    return out;
}

void TPlayer::PlayWmf(TBytes b) {
    Enhanced = false;
    // The placeable header's box is the initial window.
    const double left = GetLE<int16_t>(b, 6), top = GetLE<int16_t>(b, 8);
    S.WinOrgX = left;
    S.WinOrgY = top;
    S.WinExtX = GetLE<int16_t>(b, 10) - left;
    S.WinExtY = GetLE<int16_t>(b, 12) - top;
    // Needed before the first record, since a metafile may draw without setting a window of its
    // own.
    UpdateMapping();
    const size_t start = kPlaceableSize;
    const size_t headerWords = GetLE<uint16_t>(b, start + 2);
    MaxObjects = GetLE<uint16_t>(b, start + 10);
    // The header states its length in 16-bit words: 9 words are 18 bytes, so the first record
    // starts at 22 + 18 = 40.
    size_t pos = start + headerWords * 2;
    while (pos + 6 <= b.size()) {
        // Record sizes count words and include the size and function fields. A size of 5 means 10
        // bytes, which leaves 4 for parameters; doubling in 64 bits cannot overflow.
        const uint64_t size = uint64_t(GetLE<uint32_t>(b, pos)) * 2;
        const uint16_t function = GetLE<uint16_t>(b, pos + 4);
        // A record under 6 bytes could not hold its own size and function, and a size of 0 would
        // leave pos in place for ever.
        if (size < 6 || size > b.size() - pos) break;
        if (function == 0) break;
        try {
            if (!WmfRecord(function, b.subspan(pos + 6, static_cast<size_t>(size) - 6))) break;
        } catch (const EReadError&) {
            // A record shorter than its parameters: skipped.
        }
        pos += static_cast<size_t>(size);
    }
}

// Points of 16-bit x, y pairs.
std::vector<TPointF> WmfPoints(TBytes p, size_t offset, size_t count) {
    // Checked before the vector is made, so a false count cannot ask for a huge allocation. The
    // inner minimum keeps the subtraction from wrapping when the offset is past the end.
    if (count > (p.size() - std::min(p.size(), offset)) / 4) throw EReadError("Point count past the record");
    std::vector<TPointF> points(count);
    for (size_t i = 0; i < count; ++i)
        points[i] = {double(GetLE<int16_t>(p, offset + 4 * i)), double(GetLE<int16_t>(p, offset + 4 * i + 2))};
    return points;
}

bool TPlayer::WmfRecord(uint16_t function, TBytes p) {
    // Parameters are addressed by word, so word 3 is at byte 6. Many records store them in reverse
    // order, y before x.
    auto i16 = [&](size_t word) { return double(GetLE<int16_t>(p, 2 * word)); };
    // Works on its own copy and turns logical points into the destination coordinates that
    // DrawPolyline expects.
    auto mapped = [&](std::vector<TPointF> pts) {
        for (TPointF& q : pts) q = Pt(q.X, q.Y);
        return pts;
    };
    switch (function) {
    case 0x020B: S.WinOrgY = i16(0), S.WinOrgX = i16(1), UpdateMapping(); break;  // SetWindowOrg
    case 0x020C: S.WinExtY = i16(0), S.WinExtX = i16(1), UpdateMapping(); break;  // SetWindowExt
    case 0x0103: S.MapMode = GetLE<uint16_t>(p, 0); break;                        // SetMapMode
    case 0x001E: Save(); break;                                                  // SaveDC
    case 0x0127: Restore(GetLE<int16_t>(p, 0)); break;                            // RestoreDC
    case 0x0201: S.BkColor = ColorRef(GetLE<uint32_t>(p, 0)); break;             // SetBkColor
    case 0x0209: S.TextColor = ColorRef(GetLE<uint32_t>(p, 0)); break;           // SetTextColor
    case 0x0102: S.Transparent = GetLE<uint16_t>(p, 0) == 1; break;              // SetBkMode
    case 0x012E: S.TextAlign = GetLE<uint16_t>(p, 0); break;                     // SetTextAlign
    case 0x02FA: {                                                               // CreatePenIndirect
        TObject o(TObject::Pen);
        // The width is stored as a point; its y part in word 2 is not used, and the colour follows
        // at byte 6.
        o.P = {PenStyle(GetLE<uint16_t>(p, 0)), i16(1), ColorRef(GetLE<uint32_t>(p, 6))};
        StoreObject(std::nullopt, o);
        break;
    }
    case 0x02FC: {                                                               // CreateBrushIndirect
        TObject o(TObject::Brush);
        o.B = MakeBrush(GetLE<uint16_t>(p, 0), GetLE<uint32_t>(p, 2));
        StoreObject(std::nullopt, o);
        break;
    }
    case 0x02FB: {                                                               // CreateFontIndirect
        TObject o(TObject::Font);
        o.F.Height = i16(0);
        o.F.Weight = GetLE<int16_t>(p, 8);
        o.F.Italic = GetLE<uint8_t>(p, 10) != 0;
        o.F.Underline = GetLE<uint8_t>(p, 11) != 0;
        o.F.StrikeOut = GetLE<uint8_t>(p, 12) != 0;
        o.F.Charset = GetLE<uint8_t>(p, 13);
        size_t n = 0;
        while (18 + n < p.size() && n < 32 && p[18 + n] != 0) ++n;
        // The name ends at a zero byte, after 32 bytes or with the record. In a record shorter
        // than 18 bytes n is 0, and the minimum keeps the start inside the bytes.
        o.F.Face = WmfText(p.subspan(std::min(p.size(), size_t(18)), n), 0);
        StoreObject(std::nullopt, o);
        break;
    }
    case 0x00F7: case 0x06FF: case 0x0142: case 0x01F9: // palette, region, pattern brushes
        // These objects are not drawn with, but they must take a slot: otherwise later objects
        // would get lower numbers than the records use for them.
        StoreObject(std::nullopt, TObject());
        break;
    case 0x012D: Select(GetLE<uint16_t>(p, 0)); break;                           // SelectObject
    case 0x01F0: {                                                               // DeleteObject
        const uint16_t index = GetLE<uint16_t>(p, 0);
        if (index < Objects.size()) Objects[index].reset();
        break;
    }
    case 0x0214: S.CurY = i16(0), S.CurX = i16(1); break;                        // MoveTo
    case 0x0213: {                                                               // LineTo
        const double y = i16(0), x = i16(1);
        // The start is mapped only now, so a window change between MoveTo and LineTo moves the
        // start of the line as well.
        const TPointF line[] = {Pt(S.CurX, S.CurY), Pt(x, y)};
        DrawPolyline(line, false);
        S.CurX = x, S.CurY = y;
        break;
    }
    case 0x0325:                                                                 // Polyline
    case 0x0324:                                                                 // Polygon
        DrawPolyline(mapped(WmfPoints(p, 2, GetLE<uint16_t>(p, 0))), function == 0x0324);
        break;
    case 0x0538: {                                                               // PolyPolygon
        const size_t polygons = GetLE<uint16_t>(p, 0);
        if (polygons > (p.size() - 2) / 2) break;
        // The point counts of all the polygons come first, then the points in one run. With two
        // polygons the points start at byte 6; if the first has 3 points, the second starts at 18.
        size_t offset = 2 + 2 * polygons;
        for (size_t i = 0; i < polygons; ++i) {
            const size_t n = GetLE<uint16_t>(p, 2 + 2 * i);
            DrawPolyline(mapped(WmfPoints(p, offset, n)), true);
            offset += 4 * n;
        }
        break;
    }
    // The words hold bottom, right, top, left, the reverse of the order Rect takes.
    case 0x041B: DrawRectangle(Rect(i16(3), i16(2), i16(1), i16(0))); break;    // Rectangle
    case 0x061C: DrawRectangle(Rect(i16(5), i16(4), i16(3), i16(2))); break;    // RoundRect, drawn square
    case 0x0418: DrawEllipse(Rect(i16(3), i16(2), i16(1), i16(0))); break;      // Ellipse
    case 0x0521: {                                                               // TextOut
        const size_t n = GetLE<uint16_t>(p, 0);
        // The string is padded to whole words, and the position follows it: 5 characters take 6
        // bytes, so y is at byte 8.
        const size_t after = 2 + (n + 1) / 2 * 2;
        if (n > p.size()) break;
        const double y = double(GetLE<int16_t>(p, after)), x = double(GetLE<int16_t>(p, after + 2));
        DrawText(x, y, WmfText(p.subspan(2, n), S.Font.Charset), 0, nullptr);
        break;
    }
    case 0x0A32: {                                                               // ExtTextOut
        const double y = i16(0), x = i16(1);
        const size_t n = GetLE<uint16_t>(p, 4);
        const uint16_t options = GetLE<uint16_t>(p, 6);
        size_t offset = 8;
        TRectF box;
        // The record holds a rectangle only when one of these flags is set; the string then starts
        // at byte 16 instead of 8.
        const bool hasBox = (options & (kOptionOpaque | kOptionClipped)) != 0;
        if (hasBox) {
            box = Rect(i16(4), i16(5), i16(6), i16(7));
            offset += 8;
        }
        if (n > p.size() - std::min(p.size(), offset)) break;
        DrawText(x, y, WmfText(p.subspan(offset, n), S.Font.Charset), options, hasBox ? &box : nullptr);
        break;
    }
    case 0x0F43: {                                                               // StretchDIB
        // Words 0 to 2 hold the raster operation and colour use, 3 to 6 the source, 7 and 8 the
        // destination height and width, 9 and 10 its y and x. The bitmap follows at byte 22.
        const TRectF r = Rect(i16(10), i16(9), i16(10) + i16(8), i16(9) + i16(7));
        if (p.size() > 22) DrawPackedDib(p.subspan(22), r);
        break;
    }
    case 0x0B41: {                                                               // DIBStretchBlt
        if (p.size() <= 20) break;
        // There is no colour use word here, so the destination sits one word lower than in
        // StretchDIB and the bitmap starts at byte 20.
        const TRectF r = Rect(i16(9), i16(8), i16(9) + i16(7), i16(8) + i16(6));
        DrawPackedDib(p.subspan(20), r);
        break;
    }
    case 0x0940: {                                                               // DIBBitBlt
        if (p.size() <= 16) break;
        // Source and destination share one height and width, in words 4 and 5, before the
        // destination y and x.
        const TRectF r = Rect(i16(7), i16(6), i16(7) + i16(5), i16(6) + i16(4));
        DrawPackedDib(p.subspan(16), r);
        break;
    }
    default: break;
    }
    return true;
}

// --- Enhanced metafiles ------------------------------------------------------------------------------

void TPlayer::PlayEmf(TBytes b) {
    Enhanced = true;
    const int32_t devW = GetLE<int32_t>(b, 72), devH = GetLE<int32_t>(b, 76);
    const int32_t mmW = GetLE<int32_t>(b, 80), mmH = GetLE<int32_t>(b, 84);
    // Pixels per millimetre of the reference device; without usable sizes in the header it is
    // taken as 96 pixels per inch.
    DevPerMMX = devW > 0 && mmW > 0 ? double(devW) / mmW : 96 / 25.4;
    DevPerMMY = devH > 0 && mmH > 0 ? double(devH) / mmH : 96 / 25.4;
    // The frame (0.01 mm) in reference device pixels; the bounds when the frame is empty.
    double fl = GetLE<int32_t>(b, 24) * DevPerMMX / 100, ft = GetLE<int32_t>(b, 28) * DevPerMMY / 100;
    double fr = GetLE<int32_t>(b, 32) * DevPerMMX / 100, fb = GetLE<int32_t>(b, 36) * DevPerMMY / 100;
    if (fr <= fl || fb <= ft) {
        // The bounds include their last pixel, hence the 1 added to right and bottom: 0 to 99 is
        // 100 pixels wide.
        fl = GetLE<int32_t>(b, 8), ft = GetLE<int32_t>(b, 12);
        fr = GetLE<int32_t>(b, 16) + 1.0, fb = GetLE<int32_t>(b, 20) + 1.0;
    }
    if (fr <= fl || fb <= ft) return;
    FrameX = fl;
    FrameY = ft;
    // Stretches the frame over the destination: a frame 100 device pixels wide in a destination
    // 250 wide gives 2.5.
    ScaleX = Dest.Width() / (fr - fl);
    ScaleY = Dest.Height() / (fb - ft);
    MaxObjects = GetLE<uint16_t>(b, 56);
    UpdateMapping();
    const size_t end = std::min<size_t>(b.size(), GetLE<uint32_t>(b, 48));
    // The header is itself the first record, so its size is the position of the next one.
    size_t pos = GetLE<uint32_t>(b, 4);
    while (pos + 8 <= end) {
        const uint32_t type = GetLE<uint32_t>(b, pos);
        const uint32_t size = GetLE<uint32_t>(b, pos + 4);
        // A record holds at least its type and size, 8 bytes, and whole 32-bit units. Anything
        // else means the position of the next record is unknown, so playing ends there.
        if (size < 8 || size % 4 != 0 || size > end - pos) break;
        if (type == 14) break; // end of file
        try {
            EmfRecord(type, b.subspan(pos, size));
        } catch (const EReadError&) {
            // A record shorter than its parameters: skipped.
        }
        pos += size;
    }
}

// Points of 32-bit (wide) or 16-bit x, y pairs at offset.
std::vector<TPointF> EmfPoints(TBytes r, size_t offset, size_t count, bool wide) {
    const size_t each = wide ? 8 : 4;
    // The same check before allocation as in WmfPoints, with 8 or 4 bytes for each point.
    if (count > (r.size() - std::min(r.size(), offset)) / each) throw EReadError("Point count past the record");
    std::vector<TPointF> points(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t o = offset + each * i;
        points[i] = wide ? TPointF{double(GetLE<int32_t>(r, o)), double(GetLE<int32_t>(r, o + 4))}
                         : TPointF{double(GetLE<int16_t>(r, o)), double(GetLE<int16_t>(r, o + 2))};
    }
    return points;
}

// A part of the record given by a 32-bit offset from the record's start and a 32-bit size; empty when
// it lies outside the record.
TBytes Part(TBytes r, uint32_t offset, uint32_t size) {
    // Compared in two steps, since the sum of two 32-bit values from the record could wrap and
    // seem to fit.
    if (offset > r.size() || size > r.size() - offset) return {};
    return r.subspan(offset, size);
}

void TPlayer::EmfRecord(uint32_t type, TBytes r) {
    // Offsets count from the record's start, so the parameters begin at 8, after type and size.
    auto i32 = [&](size_t at) { return double(GetLE<int32_t>(r, at)); };
    auto u32 = [&](size_t at) { return GetLE<uint32_t>(r, at); };
    auto mapped = [&](std::vector<TPointF> pts) {
        for (TPointF& q : pts) q = Pt(q.X, q.Y);
        return pts;
    };
    switch (type) {
    case 9: S.WinExtX = i32(8), S.WinExtY = i32(12), UpdateMapping(); break;   // SetWindowExtEx
    case 10: S.WinOrgX = i32(8), S.WinOrgY = i32(12), UpdateMapping(); break;  // SetWindowOrgEx
    case 11: S.VpExtX = i32(8), S.VpExtY = i32(12), UpdateMapping(); break;    // SetViewportExtEx
    case 12: S.VpOrgX = i32(8), S.VpOrgY = i32(12), UpdateMapping(); break;    // SetViewportOrgEx
    case 17: S.MapMode = static_cast<int32_t>(u32(8)), UpdateMapping(); break;  // SetMapMode
    case 18: S.Transparent = u32(8) == 1; break;                               // SetBkMode
    case 22: S.TextAlign = u32(8); break;                                      // SetTextAlign
    case 24: S.TextColor = ColorRef(u32(8)); break;                            // SetTextColor
    case 25: S.BkColor = ColorRef(u32(8)); break;                              // SetBkColor
    case 33: Save(); break;                                                    // SaveDC
    case 34: Restore(GetLE<int32_t>(r, 8)); break;                              // RestoreDC
    case 27: S.CurX = i32(8), S.CurY = i32(12); break;                         // MoveToEx
    case 54: {                                                                 // LineTo
        const double x = i32(8), y = i32(12);
        const TPointF line[] = {Pt(S.CurX, S.CurY), Pt(x, y)};
        DrawPolyline(line, false);
        S.CurX = x, S.CurY = y;
        break;
    }
    case 37: {                                                                 // SelectObject
        const uint32_t index = u32(8);
        // Without the stock bit the number is a slot that a create record filled.
        if (!(index & kStockObject)) {
            Select(index);
            break;
        }
        // 0 to 4 are the solid brushes from white to black, 5 the hollow brush, 6 to 8 the white,
        // black and invisible pens. Other numbers, such as the stock fonts, leave the state
        // unchanged.
        switch (index & ~kStockObject) {
        case 0: S.Brush = {false, 0xFFFFFF}; break;
        case 1: S.Brush = {false, 0xC0C0C0}; break;
        case 2: S.Brush = {false, 0x808080}; break;
        case 3: S.Brush = {false, 0x404040}; break;
        case 4: S.Brush = {false, 0}; break;
        case 5: S.Brush.Clear = true; break;
        case 6: S.Pen = {TPenStyle::psSolid, 0, 0xFFFFFF}; break;
        case 7: S.Pen = {TPenStyle::psSolid, 0, 0}; break;
        case 8: S.Pen.Style = TPenStyle::psClear; break;
        default: break;
        }
        break;
    }
    case 38: {                                                                 // CreatePen
        TObject o(TObject::Pen);
        o.P = {PenStyle(u32(12)), i32(16), ColorRef(u32(24))};
        StoreObject(u32(8), o);
        break;
    }
    case 95: {                                                                 // ExtCreatePen
        TObject o(TObject::Pen);
        const uint32_t style = u32(28);
        // A cosmetic pen is one pixel wide whatever its width says.
        o.P = {PenStyle(style), (style & 0x00010000) ? i32(32) : 0, ColorRef(u32(40))};
        // Brush style 1 is hollow, so the pen draws nothing.
        if (u32(36) == 1) o.P.Style = TPenStyle::psClear;
        StoreObject(u32(8), o);
        break;
    }
    case 39: {                                                                 // CreateBrushIndirect
        TObject o(TObject::Brush);
        o.B = MakeBrush(u32(12), u32(16));
        StoreObject(u32(8), o);
        break;
    }
    case 82: {                                                                 // ExtCreateFontIndirectW
        TObject o(TObject::Font);
        o.F.Height = i32(12);
        o.F.Weight = GetLE<int32_t>(r, 28);
        o.F.Italic = GetLE<uint8_t>(r, 32) != 0;
        o.F.Underline = GetLE<uint8_t>(r, 33) != 0;
        o.F.StrikeOut = GetLE<uint8_t>(r, 34) != 0;
        o.F.Charset = GetLE<uint8_t>(r, 35);
        // The name field has room for 32 UTF-16 units from byte 40; the second condition also
        // stops at the end of a shorter record.
        for (size_t i = 0; i < 32 && 40 + 2 * i + 2 <= r.size(); ++i) {
            const char16_t ch = GetLE<uint16_t>(r, 40 + 2 * i);
            if (ch == 0) break;
            o.F.Face.push_back(ch);
        }
        StoreObject(u32(8), o);
        break;
    }
    case 40: {                                                                 // DeleteObject
        const uint32_t index = u32(8);
        if (index < Objects.size()) Objects[index].reset();
        break;
    }
    case 3: case 4: case 86: case 87: {                                        // Polygon, Polyline (16)
        const bool wide = type == 3 || type == 4;
        DrawPolyline(mapped(EmfPoints(r, 28, u32(24), wide)), type == 3 || type == 86);
        break;
    }
    case 6: case 88: {                                                         // PolylineTo (16)
        std::vector<TPointF> pts = EmfPoints(r, 28, u32(24), type == 6);
        if (pts.empty()) break;
        // The record holds only the points to draw to; the line begins at the current position.
        pts.insert(pts.begin(), TPointF{S.CurX, S.CurY});
        // Taken before the points are mapped, because the current position must stay logical.
        S.CurX = pts.back().X, S.CurY = pts.back().Y;
        DrawPolyline(mapped(std::move(pts)), false);
        break;
    }
    case 8: case 91: case 7: case 90: {                                        // PolyPolygon, PolyPolyline (16)
        const size_t polys = u32(24), total = u32(28);
        if (polys > (r.size() - 32) / 4) break;
        const bool wide = type == 8 || type == 7;
        // All polygons share one run of points behind the table of counts, so with two of them the
        // points start at byte 40.
        std::vector<TPointF> all = EmfPoints(r, 32 + 4 * polys, total, wide);
        size_t at = 0;
        for (size_t i = 0; i < polys; ++i) {
            const size_t n = u32(32 + 4 * i);
            // The separate counts can add up to more than the stated total; this keeps each slice
            // inside the points read.
            if (n > all.size() - at) break;
            DrawPolyline(mapped(std::vector<TPointF>(all.begin() + at, all.begin() + at + n)), type == 8 || type == 91);
            at += n;
        }
        break;
    }
    case 43: DrawRectangle(Rect(i32(8), i32(12), i32(16), i32(20))); break;   // Rectangle
    case 44: DrawRectangle(Rect(i32(8), i32(12), i32(16), i32(20))); break;   // RoundRect, drawn square
    case 42: DrawEllipse(Rect(i32(8), i32(12), i32(16), i32(20))); break;     // Ellipse
    case 83: case 84: {                                                        // ExtTextOutA, ExtTextOutW
        // Bounds (16), graphics mode, x and y scale, then the text record.
        const double x = i32(36), y = i32(40);
        const uint32_t n = u32(44), offString = u32(48), options = u32(52);
        // The rectangle is read whatever the options are; DrawText uses it only when they ask for
        // filling or clipping.
        const TRectF box = Rect(i32(56), i32(60), i32(64), i32(68));
        const bool wide = type == 84;
        if (n > r.size()) break;
        const TBytes chars = Part(r, offString, wide ? n * 2 : n);
        // Part answers nothing for a range outside the record, which shows here as a wrong length.
        // Zero characters still pass, so the rectangle can be filled without text.
        if (chars.size() != (wide ? n * 2 : n)) break;
        String text;
        if (wide) {
            text.resize(n);
            for (size_t i = 0; i < n; ++i) text[i] = GetLE<uint16_t>(chars, 2 * i);
        } else {
            text = WmfText(chars, S.Font.Charset);
        }
        DrawText(x, y, text, options, &box);
        break;
    }
    case 81: {                                                                 // StretchDIBits
        // The destination size stands apart from its position: x and y at 24 and 28, width and
        // height at 72 and 76.
        const TRectF dest = Rect(i32(24), i32(28), i32(24) + i32(72), i32(28) + i32(76));
        DrawDib(Part(r, u32(48), u32(52)), Part(r, u32(56), u32(60)), dest);
        break;
    }
    default: break;
    }
}

} // namespace

void PlayMetafile(const TMetafile& metafile, TCanvas& canvas, const TRectF& dest) {
    if (metafile.Empty() || dest.IsEmpty()) return;
    // The records overwrite these settings on the caller's canvas, so they are copied here and put
    // back at the end.
    const TCanvasFont font = canvas.Font;
    const TCanvasBrush brush = canvas.Brush;
    const TCanvasPen pen = canvas.Pen;
    const uint32_t align = canvas.TextAlign;
    const double charExtra = canvas.CharExtra, spaceExtra = canvas.SpaceExtra;
    // DrawText works out alignment itself and passes a finished position, so the canvas must not
    // shift the text once more.
    canvas.TextAlign = 0;
    canvas.IntersectClip(dest);
    TPlayer player(canvas, dest);
    const TBytes bytes = AsBytes(metafile.Data());
    try {
        if (metafile.Enhanced()) player.PlayEmf(bytes);
        else player.PlayWmf(bytes);
    } catch (const EReadError&) {
        // A header field past the end: nothing more to draw.
    }
    // Stands after the catch, so a metafile that ends early also gives back the clip and the
    // settings.
    canvas.RestoreClip();
    canvas.Font = font;
    canvas.Brush = brush;
    canvas.Pen = pen;
    canvas.TextAlign = align;
    canvas.CharExtra = charExtra;
    canvas.SpaceExtra = spaceExtra;
}

} // namespace brimlow

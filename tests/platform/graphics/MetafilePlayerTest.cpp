// The metafile player against two hand-made pictures, tests/platform/graphics/fixtures/shapes.wmf and
// shapes.emf, written record by record by fixtures/make_metafiles.py (read it beside these tests: every
// expected coordinate below is worked out by hand from the records it writes), then against damaged
// copies of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/Endian.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Random.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/MetafilePlayer.h"
#include "testing/BuildPaths.h"
#include "testing/RecordingCanvas.h"

namespace brimlow::test {
namespace metafile_player_test {

using brimlow::testing::TRecordedCall;
using brimlow::testing::TRecordingCanvas;
using K = TRecordedCall::Kind;

std::string Fixture(const char* name) {
    std::ifstream in(brimlow::testing::SourceDir() + "/tests/platform/graphics/fixtures/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<TRecordedCall> Play(const std::string& bytes, const TRectF& dest) {
    TMetafile m;
    m.LoadFromBytes(bytes);
    TRecordingCanvas canvas;
    PlayMetafile(m, canvas, dest);
    return canvas.Calls;
}

// The calls without the clip that frames every play.
std::vector<TRecordedCall> Drawn(std::vector<TRecordedCall> calls) {
    EXPECT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().What, K::IntersectClip);
    EXPECT_EQ(calls.back().What, K::RestoreClip);
    return std::vector<TRecordedCall>(calls.begin() + 1, calls.end() - 1);
}

std::vector<TPointF> Pts(std::initializer_list<TPointF> p) { return p; }

// Byte offset of the n-th (from 0) record of a placeable metafile with the function number.
size_t WmfRecordAt(const std::string& b, uint16_t function, int n = 0) {
    size_t pos = 22 + 18;
    while (pos + 6 <= b.size()) {
        if (GetLE<uint16_t>(AsBytes(b), pos + 4) == function && n-- == 0) return pos;
        pos += size_t(GetLE<uint32_t>(AsBytes(b), pos)) * 2;
    }
    ADD_FAILURE() << "no record " << function;
    return 0;
}

size_t EmfRecordAt(const std::string& b, uint32_t type, int n = 0) {
    size_t pos = 88;
    while (pos + 8 <= b.size()) {
        if (GetLE<uint32_t>(AsBytes(b), pos) == type && n-- == 0) return pos;
        pos += GetLE<uint32_t>(AsBytes(b), pos + 4);
    }
    ADD_FAILURE() << "no record " << type;
    return 0;
}

void Put32(std::string& b, size_t at, uint32_t v) {
    StoreLE(reinterpret_cast<uint8_t*>(b.data()) + at, v);
}
void Put16(std::string& b, size_t at, uint16_t v) {
    StoreLE(reinterpret_cast<uint8_t*>(b.data()) + at, v);
}

TEST(MetafilePlayerTest, PlaceableMetafileDrawsItsWindowIntoTheDestination) {
    // Window 200 x 100 into 400 x 200 at (10, 20): x' = 10 + 2x, y' = 20 + 2y.
    const std::vector<TRecordedCall> c = Drawn(Play(Fixture("shapes.wmf"), {10, 20, 410, 220}));
    ASSERT_EQ(c.size(), 7u);

    EXPECT_EQ(c[0].What, K::Rectangle);
    EXPECT_EQ(c[0].Rect, (TRectF{30, 60, 130, 160}));
    EXPECT_EQ(c[0].Pen, (TCanvasPen{0x0000FF, 4, TPenStyle::psSolid})) << "pen width 2 scaled, red";
    EXPECT_EQ(c[0].Brush, (TCanvasBrush{0x00FF00, TBrushStyle::bsSolid}));

    EXPECT_EQ(c[1].What, K::Ellipse);
    EXPECT_EQ(c[1].Rect, (TRectF{210, 40, 390, 200}));

    EXPECT_EQ(c[2].What, K::Polyline);
    EXPECT_EQ(c[2].Points, Pts({{10, 20}, {110, 120}, {210, 20}}));
    EXPECT_EQ(c[3].What, K::Polygon);
    EXPECT_EQ(c[3].Points, Pts({{30, 40}, {50, 40}, {40, 60}}));
    EXPECT_EQ(c[3].Brush.Color, 0x00FF00);

    // The escape record between them draws nothing. Text: height -20 -> 40 pixels (30 points at 96 ppi),
    // top-aligned, so the baseline is the ascent (1.6 x 30 on this canvas) below y = 20 + 160.
    EXPECT_EQ(c[4].What, K::TextOut);
    EXPECT_EQ(c[4].Text, u"Да!") << "8-bit text read in the font's charset (204: code page 1251)";
    EXPECT_DOUBLE_EQ(c[4].X1, 30);
    EXPECT_DOUBLE_EQ(c[4].Y1, 180 + 48);
    EXPECT_EQ(c[4].Font.Name, u"Arial");
    EXPECT_DOUBLE_EQ(c[4].Font.Size, 30);
    EXPECT_TRUE(c[4].Font.Bold);
    EXPECT_EQ(c[4].Font.Color, 0xFF0000);
    EXPECT_EQ(c[4].Brush.Style, TBrushStyle::bsClear) << "transparent background mode";

    // The deleted pen's slot takes the new dashed pen; MoveTo + LineTo draw one segment.
    EXPECT_EQ(c[5].What, K::Polyline);
    EXPECT_EQ(c[5].Points, Pts({{10, 218}, {408, 218}}));
    EXPECT_EQ(c[5].Pen, (TCanvasPen{0, 2, TPenStyle::psDash}));

    EXPECT_EQ(c[6].What, K::DrawGraphic);
    EXPECT_EQ(c[6].Rect, (TRectF{310, 20, 350, 40}));
    EXPECT_EQ(c[6].GraphicWidth, 2);
    EXPECT_EQ(c[6].GraphicHeight, 1);
}

TEST(MetafilePlayerTest, EnhancedMetafileMapsItsFrameAndMappingMode) {
    // Frame 25 x 12.5 mm on a 4 pixels per mm device: 100 x 50 device pixels into 200 x 100. Window
    // 1000 x 500 onto viewport 100 x 50: one logical unit is 0.2 destination pixels.
    const std::vector<TRecordedCall> c = Drawn(Play(Fixture("shapes.emf"), {0, 0, 200, 100}));
    ASSERT_EQ(c.size(), 8u);

    EXPECT_EQ(c[0].What, K::Rectangle);
    EXPECT_EQ(c[0].Rect, (TRectF{20, 20, 120, 80}));
    EXPECT_EQ(c[0].Pen, (TCanvasPen{0x0000FF, 2, TPenStyle::psSolid}));
    EXPECT_EQ(c[0].Brush, (TCanvasBrush{0x00FFFF, TBrushStyle::bsSolid}));
    EXPECT_EQ(c[1].What, K::Ellipse);
    EXPECT_EQ(c[1].Rect, (TRectF{0, 0, 200, 100}));
    EXPECT_EQ(c[2].What, K::Polygon);
    EXPECT_EQ(c[2].Points, Pts({{0, 0}, {100, 0}, {50, 50}}));

    EXPECT_EQ(c[3].What, K::Polyline);
    EXPECT_EQ(c[3].Points, Pts({{0, 98}, {198, 98}}));

    EXPECT_EQ(c[4].What, K::TextOut);
    EXPECT_EQ(c[4].Text, u"Да");
    EXPECT_DOUBLE_EQ(c[4].X1, 40);
    EXPECT_DOUBLE_EQ(c[4].Y1, 60) << "baseline-aligned";
    EXPECT_EQ(c[4].Font.Name, u"Courier New");
    EXPECT_DOUBLE_EQ(c[4].Font.Size, 15) << "height -100 -> 20 pixels";
    EXPECT_TRUE(c[4].Font.Italic);
    EXPECT_FALSE(c[4].Font.Bold);
    EXPECT_EQ(c[4].Font.Color, 0x008000);

    // The viewport origin moved by 50 device pixels inside SaveDC / RestoreDC, and the stock null
    // brush selected before the save is still in force after it.
    EXPECT_EQ(c[5].Rect, (TRectF{100, 0, 120, 20}));
    EXPECT_EQ(c[6].Rect, (TRectF{0, 0, 20, 20}));
    EXPECT_EQ(c[6].Brush.Style, TBrushStyle::bsClear);

    EXPECT_EQ(c[7].What, K::DrawGraphic);
    EXPECT_EQ(c[7].Rect, (TRectF{140, 20, 180, 40}));
    EXPECT_EQ(c[7].GraphicWidth, 2);
}

TEST(MetafilePlayerTest, CanvasSettingsAreKept) {
    TMetafile m;
    m.LoadFromBytes(Fixture("shapes.emf"));
    TRecordingCanvas canvas;
    canvas.Font.Name = u"Tahoma";
    canvas.Pen.Width = 7;
    canvas.Brush.Color = 0x123456;
    canvas.TextAlign = TA_RTLREADING;
    PlayMetafile(m, canvas, {0, 0, 50, 50});
    EXPECT_EQ(canvas.Font.Name, u"Tahoma");
    EXPECT_EQ(canvas.Pen.Width, 7);
    EXPECT_EQ(canvas.Brush.Color, 0x123456);
    EXPECT_EQ(canvas.TextAlign, TA_RTLREADING);
}

// Damaged records: what comes before is drawn; a record whose counts or offsets run past it is skipped;
// a record size that cannot be right ends the play.
TEST(MetafilePlayerTest, DamagedRecordsDrawWhatTheyCan) {
    const std::string wmf = Fixture("shapes.wmf"), emf = Fixture("shapes.emf");
    struct Case {
        const char* Rule;
        bool Enhanced;
        std::function<void(std::string&)> Damage;
        std::vector<K> Expected;
    };
    const Case cases[] = {
        {"polyline count past its record is skipped", false,
         [](std::string& b) { Put16(b, WmfRecordAt(b, 0x0325) + 6, 30000); },
         {K::Rectangle, K::Ellipse, K::Polygon, K::TextOut, K::Polyline, K::DrawGraphic}},
        {"record size past the end stops", false, [](std::string& b) { Put32(b, WmfRecordAt(b, 0x0418), 0x7FFFFFFF); },
         {K::Rectangle}},
        {"record size zero stops", false, [](std::string& b) { Put32(b, WmfRecordAt(b, 0x0418), 0); }, {K::Rectangle}},
        {"text count past its record is skipped", false,
         [](std::string& b) { Put16(b, WmfRecordAt(b, 0x0521) + 6, 0xFFFF); },
         {K::Rectangle, K::Ellipse, K::Polyline, K::Polygon, K::Polyline, K::DrawGraphic}},
        {"bitmap header size past the record is left out", false,
         [](std::string& b) { Put32(b, WmfRecordAt(b, 0x0F43) + 6 + 22, 0x10000); },
         {K::Rectangle, K::Ellipse, K::Polyline, K::Polygon, K::TextOut, K::Polyline}},
        {"object slot beyond the header's count is not stored", false,
         [](std::string& b) { Put16(b, 22 + 10, 0); },
         {K::Rectangle, K::Ellipse, K::Polyline, K::Polygon, K::TextOut, K::Polyline, K::DrawGraphic}},
        {"enhanced record size not a multiple of 4 stops", true,
         [](std::string& b) { Put32(b, EmfRecordAt(b, 42) + 4, 22); }, {K::Rectangle}},
        {"enhanced bitmap offset past the record is left out", true,
         [](std::string& b) { Put32(b, EmfRecordAt(b, 81) + 56, 0xFFFFFFF0); },
         {K::Rectangle, K::Ellipse, K::Polygon, K::Polyline, K::TextOut, K::Rectangle, K::Rectangle}},
        {"enhanced string offset past the record is skipped", true,
         [](std::string& b) { Put32(b, EmfRecordAt(b, 84) + 48, 0x7FFFFFFF); },
         {K::Rectangle, K::Ellipse, K::Polygon, K::Polyline, K::Rectangle, K::Rectangle, K::DrawGraphic}},
        {"enhanced poly-polygon counts past the record are skipped", true,
         [](std::string& b) {
             const size_t at = EmfRecordAt(b, 86);
             Put32(b, at, 91); // the Polygon16 read as a PolyPolygon16: 3 polygons of garbage counts
         },
         {K::Rectangle, K::Ellipse, K::Polyline, K::TextOut, K::Rectangle, K::Rectangle, K::DrawGraphic}},
    };
    for (const Case& c : cases) {
        std::string b = c.Enhanced ? emf : wmf;
        c.Damage(b);
        std::vector<K> kinds;
        for (const TRecordedCall& call : Drawn(Play(b, {0, 0, 100, 100}))) kinds.push_back(call.What);
        EXPECT_EQ(kinds, c.Expected) << c.Rule;
    }
    // A handle far beyond the header's count: the pen is not stored, the rectangle keeps the default pen.
    std::string b = emf;
    Put32(b, EmfRecordAt(b, 38) + 8, 0x00FFFFFF);
    Put32(b, EmfRecordAt(b, 37) + 8, 0x00FFFFFF);
    const std::vector<TRecordedCall> c = Drawn(Play(b, {0, 0, 200, 100}));
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].Pen, (TCanvasPen{0, 1, TPenStyle::psSolid}));
}

// Random damage to either fixture: every play ends, the clip is undone, and the calls are bounded by
// the bytes (each record is at least 6 bytes and draws at most one call, a polygon at most its points).
TEST(MetafilePlayerTest, RandomlyDamagedMetafilesNeverRunAway) {
    RandomSource random(51);
    for (const char* name : {"shapes.wmf", "shapes.emf"}) {
        const std::string original = Fixture(name);
        for (int round = 0; round < 1500; ++round) {
            std::string b = original;
            const int edits = 1 + random.Next(8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = 22 + static_cast<size_t>(random.Next(static_cast<int32_t>(b.size() - 22)));
                switch (random.Next(4)) {
                case 0: b[at] = static_cast<char>(random.Next(256)); break;
                case 1: b[at] = static_cast<char>(0xFF); break;
                case 2: b[at] = 0; break;
                default: b.resize(std::max<size_t>(at, 100)); break;
                }
            }
            TMetafile m;
            try {
                m.LoadFromBytes(b);
            } catch (const Exception&) {
                continue; // the header no longer holds: not a metafile
            }
            TRecordingCanvas canvas;
            PlayMetafile(m, canvas, {0, 0, 300, 200});
            size_t points = 0;
            for (const TRecordedCall& call : canvas.Calls) points += call.Points.size();
            ASSERT_LE(canvas.Calls.size(), b.size()) << name << " round " << round;
            ASSERT_LE(points, b.size()) << name << " round " << round;
            ASSERT_EQ(canvas.Of(K::IntersectClip).size(), canvas.Of(K::RestoreClip).size());
        }
    }
}

} // namespace metafile_player_test
} // namespace brimlow::test

// The animator of a picture: made by the factory of the control that shows the document, renewed when
// the picture's sizes or interval change, dropped when the picture leaves for the undo list or the
// document stops allowing animation, handed over by TransferProperties, drawn through.
#include <functional>

#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "richtext/model/RVGraphicItem.h"
#include "richtext/model/RVRootData.h"
#include "richtext/model/RVStyle.h"
#include "richtext/model/RVTable.h"

namespace brimlow::test {
namespace picture_animator_test {

// Totals shared by the factory and its animators. They live outside the animators, so a test can
// still count one after it has been freed.
struct Counters {
    int Made = 0, Renewed = 0, Freed = 0, Drawn = 0;
    // Set by Update and not by the constructor, so it names the item that an existing animator was
    // last pointed at.
    TRVGraphicItemInfo* LastItem = nullptr;
};

// Stands in for a real animator: it shows no frames but records being made, redirected, asked to
// draw and freed.
class TFakeAnimator : public TRVAnimator {
public:
    TFakeAnimator(Counters& c, TRVGraphicItemInfo& item) : C(c), Item(&item) { ++C.Made; }
    ~TFakeAnimator() override { ++C.Freed; }
    void Update(TRVGraphicItemInfo& item) override {
        Item = &item;
        C.LastItem = &item;
    }
    // The answer tells the picture whether the frame was drawn. The call is counted in both cases,
    // so Drawn means asked and not necessarily drawn.
    bool Draw(TCanvas&, const TRectF&) override {
        ++C.Drawn;
        return DrawsHere;
    }
    Counters& C;
    TRVGraphicItemInfo* Item;
    bool DrawsHere = true;
};

class TFakeFactory : public IRVAnimatorFactory {
public:
    explicit TFakeFactory(Counters& c) : C(c) {}
    // The item owns the pointer and the factory works on it in place. An empty pointer gets a new
    // animator; a filled one keeps its object and is only updated, so the two counters tell making
    // from renewing.
    void UpdateAnimator(TRVGraphicItemInfo& item, std::unique_ptr<TRVAnimator>& animator) override {
        if (animator) {
            ++C.Renewed;
            animator->Update(item);
        } else {
            animator = std::make_unique<TFakeAnimator>(C, item);
        }
    }
    Counters& C;
};

// A canvas that counts the pictures drawn on it.
class TCountingCanvas : public TCanvas {
public:
    TTextMetric GetTextMetrics() override { return {}; }
    double TextWidth(StringView) override { return 0; }
    void FillRect(const TRectF&) override {}
    void Line(double, double, double, double) override {}
    void Rectangle(const TRectF&) override {}
    void TextOut(double, double, StringView) override {}
    // The only drawing call that is counted. The picture reaches it when it draws its image itself
    // and not through the animator.
    void DrawGraphic(const TGraphic&, const TRectF&) override { ++Pictures; }
    void IntersectClip(const TRectF&) override {}
    void RestoreClip() override {}
    int Pictures = 0;
};

// A white 4 by 4 picture that belongs to the given host but is not yet in a document, so no
// insertion has given it an animator.
std::unique_ptr<TRVGraphicItemInfo> Picture(TRVItemHost* host) {
    return std::make_unique<TRVGraphicItemInfo>(host, TBitmap::FromPixels(4, 4, [](int32_t, int32_t) { return clWhite; }),
                                                TRVVAlign::rvvaBaseline);
}

class PictureAnimator : public ::testing::Test {
protected:
    TRVGraphicItemInfo& AddPicture(TCustomRVData& to) {
        auto pic = Picture(&to);
        // The reference is taken before the move. The item stays where it is when the document
        // takes it over, so the reference holds as long as the document keeps the item.
        TRVGraphicItemInfo& p = *pic;
        to.AddItemR({}, std::move(pic));
        return p;
    }
    // The order of these members matters. The document is destroyed first, and the animators freed
    // with it still find the counters; the factory and the style outlive it too.
    Counters c;
    TFakeFactory factory{c};
    TRVStyle style;
    TRVRootData doc{&style};
};

TEST_F(PictureAnimator, APictureInsertedWhereAnimationIsAllowedGetsAnAnimator) {
    TRVGraphicItemInfo& still = AddPicture(doc);
    EXPECT_EQ(still.FAnimator, nullptr) << "no factory: the picture stands still";
    // Setting the factory does not reach back to pictures already in the document: the first one
    // still has no animator when it is checked below.
    doc.SetAnimatorFactory(&factory);
    TRVGraphicItemInfo& moving = AddPicture(doc);
    ASSERT_NE(moving.FAnimator, nullptr);
    // Tied to the animator: the picture that has one reports its resize handles outside, the still
    // one does not.
    EXPECT_TRUE(moving.GetBoolValue(TRVItemBoolProperty::rvbpResizeHandlesOutside));
    EXPECT_FALSE(still.GetBoolValue(TRVItemBoolProperty::rvbpResizeHandlesOutside));
    // A picture inside a table cell asks the control's factory through the cell.
    auto table = std::make_unique<TRVTableItemInfo>(1, 1, &doc);
    TRVGraphicItemInfo& inCell = AddPicture(*table->GetCells(0, 0));
    doc.AddItemR({}, std::move(table));
    EXPECT_NE(inCell.FAnimator, nullptr);
    // One for the second picture and one for the picture in the cell. The first picture added
    // nothing to the total.
    EXPECT_EQ(c.Made, 2);
}

TEST_F(PictureAnimator, TheAnimatorIsRenewedDroppedAndMadeAgain) {
    doc.SetAnimatorFactory(&factory);
    TRVGraphicItemInfo& pic = AddPicture(doc);
    // The steps run in order on one picture, and the numbers are running totals, not changes per
    // step. Insertion has already made one animator, so the first row starts with Made at 1.
    struct Step {
        const char* rule;
        std::function<void()> act;
        bool has;
        int made, renewed, freed;
    } steps[] = {
        {"a new interval renews it", [&] { doc.SetItemExtraIntProperty(0, TRVExtraItemProperty::rvepAnimationInterval, 5); },
         true, 1, 1, 0},
        {"a new width renews it", [&] { doc.SetItemExtraIntProperty(0, TRVExtraItemProperty::rvepImageWidth, 8); }, true, 1, 2, 0},
        {"another property does not", [&] { doc.SetItemExtraIntProperty(0, TRVExtraItemProperty::rvepResizable, 0); },
         true, 1, 2, 0},
        {"moving to the undo list drops it", [&] { pic.MovingToUndoList(0, doc, nullptr); }, false, 1, 2, 1},
        {"coming back makes a new one", [&] { pic.MovingFromUndoList(0, doc); }, true, 2, 2, 1},
        {"no factory any more: freed", [&] {
             doc.SetAnimatorFactory(nullptr);
             // The picture is asked explicitly to look at the factory again. Finding none, it
             // frees the animator it had, which raises Freed from 1 to 2.
             pic.UpdateAnimator(&doc);
         }, false, 2, 2, 2},
        {"a picture without image gets none", [&] {
             doc.SetAnimatorFactory(&factory);
             // The factory is back, so the missing image is the only reason left for getting no
             // animator, and Made stays at 2.
             pic.Image.reset();
             pic.UpdateAnimator(&doc);
         }, false, 2, 2, 2},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(pic.FAnimator != nullptr, s.has) << s.rule;
        EXPECT_EQ(c.Made, s.made) << s.rule;
        EXPECT_EQ(c.Renewed, s.renewed) << s.rule;
        EXPECT_EQ(c.Freed, s.freed) << s.rule;
    }
    // The interval belongs to the picture and not to the animator, so it outlasts the animators
    // dropped on the way.
    EXPECT_EQ(pic.Interval, 5);
    // Freeing the document frees the animator with its picture.
    pic.Image = std::make_unique<TBitmap>();
    pic.UpdateAnimator(&doc);
    doc.Clear();
    EXPECT_EQ(c.Made, c.Freed);
}

TEST_F(PictureAnimator, TransferPropertiesHandsTheAnimatorOver) {
    doc.SetAnimatorFactory(&factory);
    TRVGraphicItemInfo& source = AddPicture(doc);
    TRVAnimator* animator = source.FAnimator.get();
    ASSERT_NE(animator, nullptr);
    // Never added to the document, so it starts without an animator and can take over the
    // source's.
    auto target = Picture(&doc);
    target->TransferProperties(source, &doc);
    EXPECT_EQ(target->FAnimator.get(), animator) << "the same animator, not a new one";
    EXPECT_EQ(source.FAnimator, nullptr) << "the source keeps none";
    EXPECT_EQ(c.LastItem, target.get()) << "it serves the target now";
    EXPECT_EQ(c.Made, 1);
    EXPECT_EQ(c.Renewed, 1) << "then renewed by the document's factory";
    // A target that has an animator keeps its own.
    TRVGraphicItemInfo& other = AddPicture(doc);
    TRVAnimator* own = other.FAnimator.get();
    other.TransferProperties(*target, &doc);
    EXPECT_EQ(other.FAnimator.get(), own);
    // When the transfer is declined the animator must stay with its old owner; being moved out and
    // lost would stop that picture.
    EXPECT_EQ(target->FAnimator.get(), animator);
}

TEST_F(PictureAnimator, APictureDrawsThroughItsAnimator) {
    doc.SetAnimatorFactory(&factory);
    TRVGraphicItemInfo& pic = AddPicture(doc);
    TCountingCanvas canvas;
    TRVDrawLineInfo dli;
    pic.Paint(0, 0, canvas, TRVTextDrawState(), style, dli);
    EXPECT_EQ(c.Drawn, 1);
    EXPECT_EQ(canvas.Pictures, 0) << "the animator drew the frame";
    // On a canvas the animator does not draw on (a printer's), the picture draws itself.
    static_cast<TFakeAnimator&>(*pic.FAnimator).DrawsHere = false;
    // The animator is asked again and declines, so the picture falls back to its own image. The
    // count of 1 comes from this second call alone, since the first left it at 0.
    pic.Paint(0, 0, canvas, TRVTextDrawState(), style, dli);
    EXPECT_EQ(canvas.Pictures, 1);
}

} // namespace picture_animator_test
} // namespace brimlow::test

/*
 * Plays a picture of several frames by letting painting and a one-shot timer drive each other:
 * Draw paints the current frame and starts the timer, NextFrame steps on and asks for a repaint,
 * and that repaint starts the timer again. UpdateAnimator keeps an animator only while Load finds
 * more than one frame.
 */
#include "richtext/controls/qt/RVQtAnimator.h"

#include <algorithm>
#include <cstring>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

#include "richtext/controls/qt/RVQtCanvas.h"
#include "richtext/model/RVGraphicItem.h"

namespace brimlow {

namespace {

class TRVQtAnimator : public TRVAnimator {
public:
    explicit TRVQtAnimator(QWidget* screen) : FScreen(screen) {
        FTimer.setSingleShot(true);
        // The timer is a member, so the connection ends with the animator and the captured pointer
        // cannot outlive it.
        QObject::connect(&FTimer, &QTimer::timeout, [this] { NextFrame(); });
    }

    // Takes the item's picture and interval; false when the picture does not move.
    bool Load(TRVGraphicItemInfo& item) {
        FInterval = item.Interval;
        FFrame = 0;
        // Stopped before the frames may be emptied: NextFrame on an empty list would divide by
        // zero.
        FTimer.stop();
        FPainted = false;
        if (!item.Image) return false;
        // The same picture keeps its decoded frames and only starts over at frame 0, with the new
        // interval.
        if (item.Image->ContentId() == FContentId && FFrames.size() > 1) return true;
        FFrames.clear();
        FDelays.clear();
        FContentId = item.Image->ContentId();
        return TRVQtAnimatorFactory::DecodeFrames(*item.Image, FFrames, FDelays);
    }

    void Update(TRVGraphicItemInfo& item) override { Load(item); }

    bool Draw(TCanvas& canvas, const TRectF& dest) override {
        auto* screen = dynamic_cast<TRVQtCanvas*>(&canvas);
        if (!screen || !FScreen || screen->Painter().device() != FScreen.data() || FFrames.empty()) return false;
        QPainter& painter = screen->Painter();
        const QRectF target(dest.Left, dest.Top, dest.Width(), dest.Height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, FFrames[FFrame]);
        // Widget coordinates, rounded outwards, since NextFrame passes this to update() without a
        // painter at hand.
        FShown = painter.worldTransform().mapRect(target).toAlignedRect();
        FPainted = true;
        // Further paints of the same frame leave a running timer alone, so they do not lengthen
        // the frame.
        if (!FTimer.isActive()) FTimer.start(Delay(FFrame));
        return true;
    }

private:
    // Milliseconds for a frame: an interval of 5 gives 50, an interval of 1 gives 10 and so
    // becomes 100; with interval 0 the stored delay goes through the same test.
    int Delay(size_t frame) const {
        const int ms = FInterval > 0 ? FInterval * 10 : FDelays[frame];
        return ms < 20 ? 100 : ms;
    }
    void NextFrame() {
        // Not drawn since the last frame: out of view; the next paint starts it again.
        if (!FPainted || !FScreen) return;
        FPainted = false;
        FFrame = (FFrame + 1) % FFrames.size();
        FScreen->update(FShown);
    }

    QPointer<QWidget> FScreen;
    QTimer FTimer;
    std::vector<QImage> FFrames;
    std::vector<int> FDelays;
    uint64_t FContentId = 0;
    int FInterval = 0;
    size_t FFrame = 0;
    bool FPainted = false;
    QRect FShown;
};

} // namespace

bool TRVQtAnimatorFactory::DecodeFrames(const TGraphic& graphic, std::vector<QImage>& frames, std::vector<int>& delays) {
    frames.clear();
    delays.clear();
    // Only pictures whose format can hold several frames.
    if (std::strcmp(graphic.ClassName(), "TGIFImage") != 0) return false;
    const std::string_view bytes = graphic.Data();
    if (bytes.empty()) return false;
    // Wraps the bytes without copying them, so the graphic must stay alive until the reader is
    // done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    if (!reader.supportsAnimation() || reader.imageCount() == 1) return false;
    int64_t total = 0;
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull()) break; // the end, or damaged data: the frames read so far
        total += frame.sizeInBytes();
        // Going over a limit gives up the whole animation. At 400 by 300 pixels and four bytes a
        // pixel a frame takes 480000 bytes, so 279 frames fit and the 280th refuses.
        if (total > kMaxFrameBytes || static_cast<int>(frames.size()) >= kMaxFrames) {
            frames.clear();
            delays.clear();
            return false;
        }
        // Asked after read(), this is the wait that follows the frame just read, so both lists
        // share one index.
        delays.push_back(reader.nextImageDelay());
        frames.push_back(std::move(frame));
        if (!reader.canRead()) break;
    }
    if (frames.size() > 1) return true;
    frames.clear();
    delays.clear();
    return false;
}

void TRVQtAnimatorFactory::UpdateAnimator(TRVGraphicItemInfo& item, std::unique_ptr<TRVAnimator>& animator) {
    if (auto* own = dynamic_cast<TRVQtAnimator*>(animator.get())) {
        if (!own->Load(item)) animator.reset();
        return;
    }
    auto fresh = std::make_unique<TRVQtAnimator>(FScreen.data());
    if (fresh->Load(item)) animator = std::move(fresh);
    else animator.reset();
}

} // namespace brimlow

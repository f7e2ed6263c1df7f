// Animated pictures on a control's screen: the animator factory that a control gives its document
// (richtext/model/RVAnimator.h) and the animator it makes for a picture of more than one frame (an
// animated GIF).
//
// The frames are decoded once, through Qt, when the animator is made or its picture changes; a picture
// of one frame, or of more than kMaxFrames frames or kMaxFrameBytes of pixels in all, gets no animator
// and stands still. A timer of the control's thread shows the frames one after the other, each for its
// own time (the item's Interval in hundredths of a second instead, when it is set; frames of less than
// 20 ms get 100 ms), repainting only the place where the picture was drawn last. A picture that was not
// drawn since its last frame (scrolled out of view, or its window hidden) waits until it is drawn again.
// Frames show only on the control's own screen; any other canvas (printing, the print preview, a
// picture exported) gets the picture itself, that is its first frame.
#pragma once

#include <memory>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "richtext/model/RVAnimator.h"

namespace brimlow {

class TGraphic;

class TRVQtAnimatorFactory : public IRVAnimatorFactory {
public:
    static constexpr int kMaxFrames = 1000;
    static constexpr int64_t kMaxFrameBytes = 128 * 1024 * 1024;

    // screen: the widget the control paints its document on (its viewport).
    explicit TRVQtAnimatorFactory(QWidget& screen) : FScreen(&screen) {}
    void UpdateAnimator(TRVGraphicItemInfo& item, std::unique_ptr<TRVAnimator>& animator) override;

    // The frames of a picture and how long each shows (milliseconds, as stored); false for a picture of
    // one frame, one that cannot be decoded, or one beyond the limits above.
    static bool DecodeFrames(const TGraphic& graphic, std::vector<QImage>& frames, std::vector<int>& delays);

private:
    QPointer<QWidget> FScreen;
};

} // namespace brimlow

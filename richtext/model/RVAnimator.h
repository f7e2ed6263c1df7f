// Animated pictures. A picture item of a document that a control shows asks the control's animator
// factory (reached through its document, TRVItemHost::GetAnimatorFactory) for an animator; the item owns
// the animator and draws through it. Documents that no control shows, and a control that does not allow
// animation, have no factory: their pictures show their first frame (printing draws the first frame
// too, as it draws from a copy of the document).
#pragma once

#include <memory>

#include "platform/graphics/Canvas.h"

namespace brimlow {

class TRVGraphicItemInfo;

class TRVAnimator {
public:
    virtual ~TRVAnimator() = default;
    // The animator now serves item (it was handed over from another item) or the item's picture, sizes
    // or interval changed: it starts again from the first frame.
    virtual void Update(TRVGraphicItemInfo& item) = 0;
    // Draws the current frame into dest; false when it does not draw on this canvas (one that is not the
    // control's screen), and the item then draws its picture itself.
    virtual bool Draw(TCanvas& canvas, const TRectF& dest) = 0;
};

class IRVAnimatorFactory {
public:
    virtual ~IRVAnimatorFactory() = default;
    // Creates animator for item, or renews the one it has; leaves none for a picture that does not move.
    virtual void UpdateAnimator(TRVGraphicItemInfo& item, std::unique_ptr<TRVAnimator>& animator) = 0;
};

} // namespace brimlow

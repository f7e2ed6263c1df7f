#include "richtext/controls/qt/RVCursors.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace brimlow {

namespace {

// The arrow mirrored: pointing up and to the right, its tip the hot spot; black with a white edge.
QCursor FlipArrowCursor() {
    constexpr int hotX = 31, hotY = 0;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The usual arrow (pointing up and to the left from its tip at 0, 0), mirrored.
    const QPolygonF arrow{{0, 0}, {0, 16}, {4, 12}, {7, 19}, {10, 18}, {7, 11}, {12, 11}};
    QTransform t;
    t.translate(hotX, hotY);
    t.scale(-1, 1);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(t.map(arrow));
    p.end();
    return QCursor(pixmap, hotX, hotY);
}

} // namespace

QCursor RVQtCursor(TCursor cursor) {
    switch (cursor) {
    case 0: // crDefault
    case -2: return QCursor(Qt::ArrowCursor);
    case -1: return QCursor(Qt::BlankCursor);
    case -3: return QCursor(Qt::CrossCursor);
    case -4: return QCursor(Qt::IBeamCursor);
    case -6: return QCursor(Qt::SizeBDiagCursor);
    case -7: return QCursor(Qt::SizeVerCursor);
    case -8: return QCursor(Qt::SizeFDiagCursor);
    case -9: return QCursor(Qt::SizeHorCursor);
    case -10: return QCursor(Qt::UpArrowCursor);
    case -11: return QCursor(Qt::WaitCursor);
    case -12: return QCursor(Qt::DragMoveCursor);
    case -13:
    case -18: return QCursor(Qt::ForbiddenCursor);
    case -14: return QCursor(Qt::SplitHCursor);
    case -15: return QCursor(Qt::SplitVCursor);
    case -16: return QCursor(Qt::DragCopyCursor);
    case -17:
    case -19: return QCursor(Qt::BusyCursor);
    case -20: return QCursor(Qt::WhatsThisCursor);
    case -21:
    case crJump: return QCursor(Qt::PointingHandCursor);
    case -22: return QCursor(Qt::SizeAllCursor);
    case crRVFlipArrow: return FlipArrowCursor();
    default: return QCursor(Qt::ArrowCursor);
    }
}

} // namespace brimlow

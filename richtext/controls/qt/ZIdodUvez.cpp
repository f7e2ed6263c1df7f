/*
 * Sets up the read-only view with a text cursor over its viewport.
 */
#include "richtext/controls/qt/ZIdodUvez.h"

namespace brimlow {

ZIdodUvez::ZIdodUvez(QWidget* parent) : TCustomRaveDove(parent) { viewport()->setCursor(Qt::IBeamCursor); }

} // namespace brimlow

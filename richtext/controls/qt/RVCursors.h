// The mouse cursors that style sheets and items name by number, as Qt cursors.
#pragma once

#include <QCursor>

#include "richtext/model/RVStyleTypes.h"

namespace brimlow {

// The platform's cursor table: the standard cursors (crDefault 0 down to crSizeAll -22), the link hand
// (crJump, 101) and the mirrored arrow of line selection (crRVFlipArrow, 106). A number the table lacks
// gives the arrow.
QCursor RVQtCursor(TCursor cursor);

} // namespace brimlow

#include "platform/graphics/Canvas.h"

namespace brimlow {

void TCanvas::SelectLogFont(const TLogFont& lf) {
    if (lf.Height != 0) Font.SetHeight(lf.Height);
    Font.Width = lf.Width > 0 ? lf.Width : 0;
    Font.Bold = lf.Weight >= 600;
    Font.Italic = lf.Italic;
    Font.Underline = lf.Underline;
    Font.StrikeOut = lf.StrikeOut;
    Font.Charset = lf.CharSet;
    if (!lf.FaceName.empty()) Font.Name = lf.FaceName;
}

} // namespace brimlow

// ZIdodUvez: the formatted, read-only view of a document (the book window's "Просмотр" page and the
// settings dialog's sample). Everything it does is TCustomRaveDove's; the view adds nothing that edits.
#pragma once

#include "richtext/controls/qt/RaveDove.h"

namespace brimlow {

class ZIdodUvez : public TCustomRaveDove {
public:
    explicit ZIdodUvez(QWidget* parent = nullptr);
};

} // namespace brimlow

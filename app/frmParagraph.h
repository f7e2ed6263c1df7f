// The paragraph dialog: alignment, left, right and first-line indents, spacing before and after and
// line spacing of one paragraph style. The number boxes take the ranges the settings keep (indents and
// spacings -10000..10000, line spacing 1..1000 %), so confirmed values survive a restart.
#pragma once

#include <QDialog>

class QComboBox;
class QSpinBox;

namespace brimlow {

class TParaInfo;

class TParaFormatDlg : public QDialog {
public:
    explicit TParaFormatDlg(QWidget* parent = nullptr);

    QComboBox* Alignment; // left, right, centre, justify: the entry's index is the alignment
    QSpinBox* LeftIndent;
    QSpinBox* RightIndent;
    QSpinBox* FirstIndent;
    QSpinBox* SpaceBefore;
    QSpinBox* SpaceAfter;
    QSpinBox* LineSpacing;
};

// Edits Para in the paragraph dialog; true when confirmed (Para then holds the dialog's values;
// negative spacings become 0).
bool EditParaFormat(TParaInfo& Para);

} // namespace brimlow

// The sort dialog: which part of the tree to sort (every section, the current section only, the current
// section with its subsections) and in which order (by name then rating, or by rating then name).
#pragma once

#include <QDialog>

class QComboBox;
class QRadioButton;

namespace brimlow {

class TSortForm : public QDialog {
public:
    explicit TSortForm(QWidget* parent = nullptr);

    QComboBox* ComboBox1;        // "Все разделы" (0), "Только текущий раздел" (1), "Текущий раздел и подразделы" (2)
    QRadioButton* RadioButton1;  // "По названию, затем по оценке" (checked)
    QRadioButton* RadioButton2;  // "По оценке, затем по названию"
};

} // namespace brimlow

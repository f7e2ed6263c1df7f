// The search dialog: what to search for, how (the whole phrase, all words, any word) and in which
// parts of the items. It lives for the whole run and keeps its entries between uses.
#pragma once

#include <cstdint>

#include <QDialog>

#include "app/BookSearch.h"
#include "platform/core/String.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace brimlow {

class TSearchForm : public QDialog {
public:
    explicit TSearchForm(QWidget* parent = nullptr);

    String GetSearchText() const;
    // 31 when "Везде" is checked, OR-ed with the bit of every checked part.
    uint16_t GetSearchScope() const;
    TSearchType GetSearchType() const;

    QLineEdit* SearchTextEdit;
    QComboBox* SearchTypeCombo;
    QCheckBox* cbEverywhere;
    QCheckBox* cbName;
    QCheckBox* cbDescr;
    QCheckBox* cbStruct;
    QCheckBox* cbCook;
    QCheckBox* cbComment;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace brimlow

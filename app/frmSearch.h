// The search dialog: what to search for, how (the whole phrase, all words, any word) and in which
// parts of the items. It lives for the whole run and keeps its entries between uses.
#pragma once

#include <cstdint>

#include <QDialog>

#include "platform/core/String.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace brimlow {

enum class TSearchType : uint8_t { stExactPhrase = 0, stAllWords = 1, stSomeWord = 2 };

// Search scope bits; kScopeAll is every part.
inline constexpr uint16_t kScopeName = 1, kScopeDescr = 2, kScopeStruct = 4, kScopeCook = 8, kScopeComment = 16,
                          kScopeAll = 31;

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

/*
 * Tallies the rows of a recipes table and shows the totals in a dialog. CountBookItems makes one
 * pass over the table and returns plain numbers; TStatForm::Show turns those into label text, so
 * the dialog never touches the table. A rating is used directly as an index into both ByRating and
 * RatingNames, which ties the order of the names to the stored values. The constructor leaves the
 * number labels empty until Show is called.
 */
#include "app/frmStat.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dbengine/query/ABSTable.h"
#include "platform/gui/QtString.h"

namespace brimlow {

TBookStatistics CountBookItems(TABSTable& Recipes) {
    TBookStatistics stat;
    // The fields are looked up once, before the walk; each AsInteger call in the loop then reads
    // the row the table stands on.
    TField* itemType = Recipes.FieldByName(u"ItemType");
    TField* mark = Recipes.FieldByName(u"Mark");
    for (Recipes.First(); !Recipes.Eof(); Recipes.Next()) {
        const int type = itemType->AsInteger();
        if (type == 0) {
            ++stat.Sections;
        } else if (type == 1) {
            ++stat.Recipes;
            const int m = mark->AsInteger();
            // The range check keeps a stray mark from indexing outside ByRating. Such a recipe is
            // still counted in Recipes, so the ratings may add up to less: marks 0, 4 and 7 give
            // Recipes 3 but only two rated.
            if (m >= 0 && m < kRatingCount) ++stat.ByRating[static_cast<size_t>(m)];
        }
    }
    return stat;
}

const std::array<const char16_t*, kRatingCount>& RatingNames() {
    // Static, so the returned reference stays valid after the call. If kRatingCount grows without
    // a new name here, the code still compiles and the last entry is a null pointer.
    static const std::array<const char16_t*, kRatingCount> names = {u"Не опробовано", u"Надо попробовать", u"Не очень",
                                                                    u"Нормально", u"Супер"};
    return names;
}

TStatForm::TStatForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StatForm"));
    setWindowTitle(QStringLiteral("Статистика"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* counts = new QGridLayout;
    Number1 = new QLabel(this);
    Number1->setObjectName(QStringLiteral("Number1"));
    Number2 = new QLabel(this);
    Number2->setObjectName(QStringLiteral("Number2"));
    for (QLabel* n : {Number1, Number2}) n->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counts->addWidget(new QLabel(QStringLiteral("Разделов"), this), 0, 0);
    counts->addWidget(Number1, 0, 1);
    counts->addWidget(new QLabel(QStringLiteral("Рецептов"), this), 1, 0);
    counts->addWidget(Number2, 1, 1);
    auto* heading = new QLabel(QStringLiteral("Статистика по оценкам: "), this);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    MarkNames = new QLabel(this);
    MarkNames->setObjectName(QStringLiteral("MarkNames"));
    MarkValues = new QLabel(this);
    MarkValues->setObjectName(QStringLiteral("MarkValues"));
    // Both columns are aligned to the top so that line n of the values stays level with line n of
    // the names.
    MarkValues->setAlignment(Qt::AlignRight | Qt::AlignTop);
    MarkNames->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* marks = new QHBoxLayout;
    marks->addWidget(MarkNames, 1);
    marks->addWidget(MarkValues);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(counts);
    layout->addWidget(heading);
    layout->addWidget(line);
    layout->addLayout(marks);
    layout->addLayout(buttons);
}

// Only fills the labels; it does not make the window visible, unlike QWidget::show. It can be
// called again, as each setText replaces the old text.
void TStatForm::Show(const TBookStatistics& Stat) {
    Number1->setText(QString::number(Stat.Sections));
    Number2->setText(QString::number(Stat.Recipes));
    // One line per rating (the labels show lines, so the line ends are plain line feeds).
    QStringList names, values;
    // Names and values are appended in the same pass, so both labels get exactly kRatingCount
    // lines, and a rating with no recipes shows 0 rather than dropping its line.
    for (int i = 0; i < kRatingCount; ++i) {
        names << ToQString(RatingNames()[static_cast<size_t>(i)]);
        values << QString::number(Stat.ByRating[static_cast<size_t>(i)]);
    }
    MarkNames->setText(names.join(QLatin1Char('\n')));
    MarkValues->setText(values.join(QLatin1Char('\n')));
}

} // namespace brimlow

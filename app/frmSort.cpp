/*
 * Builds the sort dialog's widgets, layouts and connections in the constructor; there is no other
 * logic. OK and Cancel only end the dialog with accept or reject, so the choices have to be read
 * from ComboBox1 and the radio buttons, and they count only when the dialog was accepted.
 */
#include "app/frmSort.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace brimlow {

TSortForm::TSortForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SortForm"));
    setWindowTitle(QStringLiteral("Сортировка"));
    // setWindowFlags replaces the whole set, so Qt::Dialog must be named again here.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* label = new QLabel(QStringLiteral("Сортировать"), this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The items carry no data of their own, so reordering them changes what a current index means
    // to its reader.
    ComboBox1->addItems({QStringLiteral("Все разделы"), QStringLiteral("Только текущий раздел"),
                         QStringLiteral("Текущий раздел и подразделы")});
    ComboBox1->setCurrentIndex(0);
    label->setBuddy(ComboBox1);
    auto* order = new QGroupBox(QStringLiteral("Порядок сортировки"), this);
    // Both buttons have the group box as parent, which makes them exclusive: checking RadioButton2
    // clears RadioButton1.
    RadioButton1 = new QRadioButton(QStringLiteral("По названию, затем по оценке"), order);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("По оценке, затем по названию"), order);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    auto* orderLayout = new QVBoxLayout(order);
    orderLayout->addWidget(RadioButton1);
    orderLayout->addWidget(RadioButton2);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Created without a parent; addLayout below hands it to the dialog's main layout.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(ComboBox1, 1);
    layout->addLayout(top);
    layout->addWidget(order);
    layout->addLayout(buttons);
}

} // namespace brimlow

// The settings dialog: the two start-up options, the view's background colour and the eight item styles,
// shown applied to a sample recipe. An element is chosen in the list or by clicking its line in the
// sample; its font, text colour and paragraph are changed on the dialog's own style sheet, a working
// copy: only "Сохранить" copies everything into Config and saves it.
#pragma once

#include <memory>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;

namespace brimlow {

class TColorBox;
class TRVStyle;
class ZIdodUvez;

class TSetupForm : public QDialog {
public:
    explicit TSetupForm(QWidget* parent = nullptr);
    ~TSetupForm() override;

    // Stores everything into Config and saves it (a failed save is reported), then closes with OK.
    void accept() override;

    // The sample item whose line selects an element: the element of root item itemNo, or -1.
    static int ElementOfSampleItem(int itemNo);
    // Chooses element index (0..7) as the list and the sample do.
    void SelectElement(int index);

    QTabWidget* Pages;
    QCheckBox* cbOpenLast;
    QCheckBox* cbSingleInstance;
    QCheckBox* cbAnimation;
    QComboBox* ElementComboBox;
    QPushButton* btnFont;
    QPushButton* btnPara;
    TColorBox* BackColorCombo;
    TColorBox* FontColorCombo;
    ZIdodUvez* RaveDove;
    std::unique_ptr<TRVStyle> RVS;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadStyles();
    void AddSample();
    void ShowElementColor();
    void btnFontClick();
    void btnParaClick();
};

} // namespace brimlow

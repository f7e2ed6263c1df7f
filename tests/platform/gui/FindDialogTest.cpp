/*
 * Drives the find window through its own widgets and checks that the getters follow them. Execute
 * returns with the window still open, so searches reach the caller through OnFind.
 */
#include "platform/gui/FindDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace brimlow;

namespace find_dialog_test {

TEST(FindDialog, ModelessWithItsOptionsAndAFindEventPerPress) {
    TFindDialog d;
    int finds = 0;
    d.OnFind = [&] { ++finds; };
    d.Execute();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.isModal());
    EXPECT_TRUE(d.Down()); // down at first
    EXPECT_FALSE(d.FindNextButton->isEnabled()); // nothing to find yet

    d.SetFindText(u"соль");
    EXPECT_TRUE(d.FindNextButton->isEnabled());
    d.MatchCaseBox->setChecked(true);
    d.UpButton->setChecked(true);
    // click() does nothing on a disabled button, so these presses count only because the text set
    // above enabled it.
    d.FindNextButton->click();
    d.FindNextButton->click();
    EXPECT_EQ(finds, 2);
    EXPECT_TRUE(d.isVisible()); // stays open between searches
    EXPECT_EQ(d.FindText(), u"соль");
    EXPECT_TRUE(d.MatchCase());
    EXPECT_FALSE(d.WholeWord());
    EXPECT_FALSE(d.Down());
    d.close();
    EXPECT_FALSE(d.isVisible());
}

} // namespace find_dialog_test

// The engine's dialogs with windows: installed for as long as they live, the password typed unseen, the
// engine's questions through the program's dialog provider, and the wait form's delay and Abort.
#include "app/EngineDialogs.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/gui/HeadlessDialogs.h"
#include "tests/platform/gui/QtTestSupport.h"

using namespace brimlow;

namespace {

TEST(EngineDialogs, InstalledWhileTheyLiveAndAskThroughTheDialogProvider) {
    THeadlessDialogs headless;
    ScopedDialogProvider scope(headless);
    IABSEngineUi* before = &EngineUi();
    {
        TEngineDialogs dialogs;
        EXPECT_EQ(&EngineUi(), &dialogs);

        headless.Scripts.push_back(
            {QStringLiteral("PasswordDialog"), {{QStringLiteral("PasswordEdit"), QStringLiteral("секрет")}}, nullptr, true});
        String password;
        ASSERT_TRUE(EngineUi().PromptPassword(password));
        EXPECT_EQ(password, u"секрет");
        headless.Scripts.push_back({QStringLiteral("PasswordDialog"), {}, nullptr, false});
        EXPECT_FALSE(EngineUi().PromptPassword(password)) << "Cancel";

        headless.Answers = {true};
        EXPECT_TRUE(EngineUi().AskYesNo(u"Repair?"));
        EXPECT_FALSE(EngineUi().AskYesNo(u"Repair?")) << "the default answer: No";
        EngineUi().ShowWarning(u"Damaged");
        ASSERT_EQ(headless.Messages.size(), 3u);
        EXPECT_EQ(headless.Messages[2].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(headless.Messages[2].Text, u"Damaged");
    }
    EXPECT_EQ(&EngineUi(), before) << "the previous dialogs are back";
}

TEST(EngineDialogs, ThePasswordIsNeverShown) {
    TPasswordDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Database authentication"));
    EXPECT_EQ(dialog.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.PasswordEdit->text().isEmpty());
}

TEST(EngineDialogs, TheWaitFormStaysHiddenPastHalfWayAndAborts) {
    TEngineDialogs dialogs;
    EXPECT_EQ(dialogs.WaitShowDelayMs, 500);
    dialogs.WaitShowDelayMs = 0; // the delay's end comes with the next round of events
    // Past half-way when the delay ends: never shown.
    dialogs.ShowWait(u"Копирование");
    dialogs.WaitForm()->SetProgress(60);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogs.WaitForm()->isVisible());
    dialogs.CloseWait();
    EXPECT_EQ(dialogs.WaitForm(), nullptr);

    dialogs.ShowWait(u"Восстановление");
    EXPECT_TRUE(dialogs.WaitProgress(10));
    ASSERT_TRUE(brimlow::testing::SpinUntil([&] { return dialogs.WaitForm()->isVisible(); }, 5000));
    EXPECT_EQ(dialogs.WaitForm()->Progress->value(), 10);
    QTest::mouseClick(dialogs.WaitForm()->AbortButton, Qt::LeftButton);
    EXPECT_FALSE(dialogs.WaitProgress(20)) << "Abort stops the operation";
    dialogs.CloseWait();
}

} // namespace

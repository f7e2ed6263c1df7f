// The engine's dialogs with windows: installed for as long as they live, the password typed unseen, the
// engine's questions through the program's dialog provider, and the wait form's window.
#include "app/EngineDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "platform/gui/HeadlessDialogs.h"
#include "tests/platform/gui/QtTestSupport.h"

using namespace brimlow;

namespace engine_dialogs_test {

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
        const char16_t* const repair = u"Database file was not correctly closed last time. Do you want to repair it?";
        EXPECT_TRUE(EngineUi().AskYesNo(repair));
        EXPECT_FALSE(EngineUi().AskYesNo(repair)) << "the default answer: No";
        EXPECT_EQ(headless.Messages[0].Text, u"Файл книги в прошлый раз не был закрыт как следует. Восстановить его?");
        // A text of its own the engine has no words for: said in Russian, the engine's text as details.
        EngineUi().ShowWarning(u"Damaged");
        ASSERT_EQ(headless.Messages.size(), 3u);
        EXPECT_EQ(headless.Messages[2].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(headless.Messages[2].Text, u"Ядро базы данных сообщило о неполадке в файле книги.");
        EXPECT_EQ(headless.Messages[2].Details, u"Damaged");
    }
    EXPECT_EQ(&EngineUi(), before) << "the previous dialogs are back";
}

TEST(EngineDialogs, ThePasswordIsNeverShown) {
    TPasswordDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Пароль книги"));
    EXPECT_EQ(dialog.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.PasswordEdit->text().isEmpty());
}

// The wait form's window on the engine's clock: hidden for the first half second and for good when the
// work is past half-way by then; Abort stops the work; Background Mode minimises the main window and
// the form returns after it is restored.
TEST(EngineDialogs, TheWaitWindowFollowsTheFormsTimingAndButtons) {
    ManualClock clock;
    ScopedClockOverride useClock(clock);
    QWidget main;
    main.show();
    main.activateWindow();
    TEngineDialogs dialogs;

    dialogs.ShowWait(u"Копирование");
    ASSERT_NE(dialogs.WaitView(), nullptr);
    EXPECT_EQ(dialogs.WaitView()->Text->text(), QStringLiteral("Копирование"));
    clock.Advance(400);
    EXPECT_TRUE(dialogs.WaitProgress(60));
    clock.Advance(200);
    EXPECT_TRUE(dialogs.WaitProgress(60));
    EXPECT_FALSE(dialogs.WaitView()->isVisible()) << "past half-way when the half second ended";
    dialogs.CloseWait();
    EXPECT_EQ(dialogs.WaitView(), nullptr);

    dialogs.ShowWait(u"Восстановление");
    EXPECT_TRUE(dialogs.WaitProgress(10));
    EXPECT_FALSE(dialogs.WaitView()->isVisible());
    clock.Advance(500);
    EXPECT_TRUE(dialogs.WaitProgress(10));
    ASSERT_TRUE(dialogs.WaitView()->isVisible());
    EXPECT_EQ(dialogs.WaitView()->Progress->value(), 10);

    QTest::mouseClick(dialogs.WaitView()->BackgroundButton, Qt::LeftButton);
    EXPECT_FALSE(dialogs.WaitView()->isVisible());
    EXPECT_TRUE(dialogs.WaitForm()->InBackground());
    main.showNormal(); // the user restores the program
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogs.WaitForm()->InBackground());
    clock.Advance(500);
    EXPECT_TRUE(dialogs.WaitProgress(20));
    EXPECT_TRUE(dialogs.WaitView()->isVisible()) << "back after the restore";

    QTest::mouseClick(dialogs.WaitView()->AbortButton, Qt::LeftButton);
    EXPECT_FALSE(dialogs.WaitProgress(30)) << "Abort stops the operation";
    dialogs.CloseWait();
    EXPECT_EQ(dialogs.WaitView(), nullptr);
}

} // namespace engine_dialogs_test

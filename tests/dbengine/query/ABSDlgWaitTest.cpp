// The wait form's rules on a manual clock over a view that records what it is told: it shows only
// after half a second and only while the work is at most half done, Abort stops the work at its next
// step, Background Mode hides it until the application is restored, and a closed form stays away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/query/ABSDlgWait.h"
#include "dbengine/query/ABSEngineUi.h"
#include "platform/core/Clock.h"

namespace brimlow {
namespace dlg_wait_test {

// Records the calls; ProcessMessages runs the user's queued action once.
class FakeWaitView : public IABSWaitView {
public:
    void SetMessage(StringView text) override { Message = String(text); }
    void SetProgress(int32_t p) override { Position = p; }
    void ShowForm() override {
        Visible = true;
        Calls.push_back("show");
    }
    void HideForm() override {
        Visible = false;
        Calls.push_back("hide");
    }
    void MinimizeApplication() override {
        Minimized = true;
        Calls.push_back("minimize");
    }
    void RestoreApplication() override {
        Minimized = false;
        Calls.push_back("restore");
    }
    void ProcessMessages() override {
        if (Pending) {
            auto action = std::move(Pending);
            Pending = nullptr;
            action();
        }
    }
    String Message;
    int32_t Position = -1;
    bool Visible = false;
    bool Minimized = false;
    std::vector<std::string> Calls;
    std::function<void()> Pending; // what the user does at the next ProcessMessages
};

struct WaitFixture : ::testing::Test {
    ManualClock clock;
    ScopedClockOverride use{clock};
    FakeWaitView view;
    TfrmWait form{view};
};

TEST_F(WaitFixture, HalfDoneWithinTheDelayNeverShows) {
    form.SetProgress(0);
    form.Show(u"Compacting Database...");
    EXPECT_EQ(view.Message, u"Compacting Database...");
    clock.Advance(100);
    EXPECT_TRUE(form.Progress(51));
    clock.Advance(400); // 500 ms after Show: the timer fires with the bar past half-way
    EXPECT_TRUE(form.Progress(60));
    clock.Advance(5000);
    EXPECT_TRUE(form.Progress(70));
    form.Poll();
    form.Close();
    EXPECT_EQ(view.Calls, (std::vector<std::string>{"restore"})) << "never shown";
}

TEST_F(WaitFixture, ShowsAfterTheDelayAtHalfOrLessAndAbortStopsTheNextStep) {
    form.Show(u"Repairing Database...");
    const struct {
        uint64_t at;
        int32_t percent;
        bool visible;
    } steps[] = {{499, 10, false}, {500, 50, true}, {900, 80, true}};
    uint64_t now = 0;
    for (const auto& s : steps) {
        clock.Advance(s.at - now);
        now = s.at;
        EXPECT_TRUE(form.Progress(s.percent));
        EXPECT_EQ(view.Visible, s.visible) << "at " << s.at << " ms, " << s.percent << " %";
    }
    view.Pending = [this] { form.btnCancelClick(); };
    EXPECT_FALSE(form.Progress(85)) << "the click reaches the form while it lets events through";
    EXPECT_TRUE(form.Terminated());
    form.Close();
    EXPECT_FALSE(view.Visible);
    EXPECT_TRUE(form.IsClosed());
}

TEST_F(WaitFixture, BackgroundModeHidesTheFormUntilTheApplicationIsRestored) {
    form.Show(u"Copy Table...");
    clock.Advance(600);
    EXPECT_TRUE(form.Progress(10));
    ASSERT_TRUE(view.Visible);
    view.Pending = [this] { form.btnBgModeClick(); };
    EXPECT_TRUE(form.Progress(12));
    EXPECT_FALSE(view.Visible);
    EXPECT_TRUE(view.Minimized);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(1000);
        EXPECT_TRUE(form.Progress(13 + i));
        form.Poll();
        EXPECT_FALSE(view.Visible) << "stays hidden in the background";
    }
    view.Minimized = false;
    form.ApplicationRestored();
    EXPECT_FALSE(view.Visible) << "returns through the timer";
    clock.Advance(500);
    form.Poll();
    EXPECT_TRUE(view.Visible);
    EXPECT_EQ(view.Message, u"Copy Table...");
    form.Close();
    EXPECT_FALSE(view.Visible);
    form.ApplicationRestored();
    clock.Advance(1000);
    form.Poll();
    EXPECT_FALSE(view.Visible) << "a closed form does not come back";
}

// The engine's wait calls run a TfrmWait over the view the dialog layer makes; without a view there is
// no form and nothing aborts.
class ViewEngineUi : public TABSHeadlessEngineUi {
public:
    ViewEngineUi() : FPrevious(SetEngineUi(this)) {}
    ~ViewEngineUi() override { SetEngineUi(FPrevious); }
    std::unique_ptr<IABSWaitView> CreateWaitView() override {
        ++ViewsMade;
        auto v = std::make_unique<FakeWaitView>();
        LastView = v.get();
        return v;
    }
    int ViewsMade = 0;
    FakeWaitView* LastView = nullptr;

private:
    IABSEngineUi* FPrevious;
};

TEST(EngineWaitCalls, RunAFormOverTheDialogLayersView) {
    ManualClock clock;
    ScopedClockOverride use(clock);
    {
        TABSHeadlessEngineUi headless;
        headless.ShowWait(u"x");
        EXPECT_EQ(headless.WaitForm(), nullptr);
        EXPECT_TRUE(headless.WaitProgress(50));
        headless.CloseWait();
    }
    ViewEngineUi ui;
    ui.ShowWait(u"Compacting Database...");
    ASSERT_NE(ui.WaitForm(), nullptr);
    EXPECT_EQ(ui.LastView->Message, u"Compacting Database...");
    EXPECT_EQ(ui.LastView->Position, 0);
    ui.RevealWait();
    EXPECT_TRUE(ui.LastView->Visible) << "shown at once when asked";
    ui.WaitForm()->btnCancelClick();
    EXPECT_FALSE(ui.WaitProgress(20));
    ui.CloseWait();
    EXPECT_EQ(ui.WaitForm(), nullptr);
}

} // namespace dlg_wait_test
} // namespace brimlow

// Commits of one process on a multi-user book seen by another that holds the same pages in its cache:
// its next read takes the other's commit, back and forth; a writer killed in the middle of a commit
// (before the book was touched, or once its pages were written but the commit had not returned)
// leaves the others and the next opener the commit before it, and a change made then reaches
// everyone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RecipesCursorSupport.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "testing/BuildPaths.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace brimlow {
namespace shared_book_commits_test {

using namespace brimlow::testing;

// A connection of this process: a multi-user session and a cursor on Recipes.
struct Here {
    TABSLocalSession session;
    TRecipesCursor rc;
    Here(const String& file, const char16_t* name) {
        session.DatabaseName = u"Book";
        session.DatabaseFileName = file;
        session.MultiUser = true;
        session.SessionName = name;
        session.SetConnected(true);
    }
    int64_t MarkOf(int32_t id) {
        EXPECT_TRUE(rc.Read(id)) << id;
        return rc.Int(rfMark);
    }
    int32_t SetMark(int32_t id, int16_t mark) {
        EXPECT_TRUE(rc.Read(id)) << id;
        const int32_t edit = rc.Edit();
        if (edit != 0) return edit;
        rc.SetInt(rfMark, mark);
        return rc.Post(false);
    }
};

// A connection of a spawned process (the cursor helper), one command a line.
struct There {
    ChildProcess helper;
    explicit There(const String& file) : helper({HelperProgram("CURSOR"), FileSystemName(file)}) {
        EXPECT_EQ(helper.ReadLine(), "open");
    }
    std::string Ask(const std::string& command) {
        EXPECT_TRUE(helper.WriteLine(command)) << command;
        return helper.ReadLine();
    }
    int64_t MarkOf(int32_t id) {
        EXPECT_EQ(Ask("read " + std::to_string(id)), "1");
        return std::stoll(Ask("mark"));
    }
    // The post's answer ("" when the process ended in it).
    std::string SetMark(int32_t id, int16_t mark) {
        EXPECT_EQ(Ask("read " + std::to_string(id)), "1");
        EXPECT_EQ(Ask("edit"), "0");
        return Ask("post " + std::to_string(mark));
    }
};

struct SharedBook : ::testing::Test {
    TempDir dir;
    String file = dir.File("shared.qbk");
    ManualClock clock;
    ScopedClockOverride useClock{clock};
    std::unique_ptr<Here> here;

    SharedBook() {
        {
            TABSDatabase maker;
            maker.SetDatabaseName(u"Maker");
            maker.SetDatabaseFileName(file);
            maker.SetPageSize(512);
            maker.CreateDatabase();
        }
        here = std::make_unique<Here>(file, u"S1");
        TRecipesCursor::CreateTable(&here->session);
        here->rc.Open(&here->session);
        // Rows enough for a few pages, so that a commit rewrites some cached pages and not others.
        for (int32_t id = 1; id <= 60; ++id) {
            here->rc.Append();
            here->rc.SetInt(rfID, id);
            here->rc.SetInt(rfParentID, id);
            EXPECT_EQ(here->rc.Post(true), 0);
        }
    }
};

TEST_F(SharedBook, ACommitOfOneProcessIsSeenByTheOthersNextRead) {
    There there(file);
    for (int16_t round = 1; round <= 6; ++round) {
        // Every row read first, so that both processes hold every page.
        for (int32_t id = 1; id <= 60; id += 7) {
            EXPECT_EQ(here->MarkOf(id), there.MarkOf(id));
        }
        const int32_t id = 1 + (round * 13) % 60;
        EXPECT_EQ(there.SetMark(id, int16_t(round)), "0");
        EXPECT_EQ(here->MarkOf(id), round) << "this process reads the other's commit";
        EXPECT_EQ(here->SetMark(id, int16_t(100 + round)), 0);
        EXPECT_EQ(there.MarkOf(id), 100 + round) << "the other process reads this one's commit";
        const int32_t other = 1 + (id + 30) % 60;
        EXPECT_EQ(here->MarkOf(other), there.MarkOf(other)) << "a row no one changed";
    }
}

// The helper's post is its commit's last act: it ends at a sync of the journal (nothing of the book
// written) or of the book (its pages written, its journal not spent).
TEST_F(SharedBook, AWriterKilledMidCommitLeavesTheOthersWhatReachedTheBook) {
    struct Case {
        const char* Rule;
        const char* Die;
        int64_t Seen; // the row's Mark after the kill
    };
    const Case cases[] = {
        {"killed before the book was touched", "diejournal 1", 5},
        {"killed once its pages were in the book, its journal not spent", "diebook 1", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Rule);
        ASSERT_EQ(here->SetMark(7, 5), 0);
        {
            There writer(file);
            EXPECT_EQ(writer.MarkOf(7), 5);
            EXPECT_EQ(here->MarkOf(7), 5); // cached here before the other's commit
            EXPECT_EQ(writer.Ask(c.Die), "ok");
            EXPECT_EQ(writer.SetMark(7, 9), "") << "the writer ends in its commit";
            EXPECT_EQ(writer.helper.Finish(), 9);
        }
        EXPECT_EQ(here->MarkOf(7), c.Seen) << "a process that was open";
        {
            There next(file);
            EXPECT_EQ(next.MarkOf(7), c.Seen) << "the next opener";
        }
        // A change made now builds on that row and reaches everyone.
        ASSERT_EQ(here->SetMark(7, int16_t(c.Seen + 1)), 0);
        There after(file);
        EXPECT_EQ(after.MarkOf(7), c.Seen + 1);
    }
}

} // namespace shared_book_commits_test
} // namespace brimlow

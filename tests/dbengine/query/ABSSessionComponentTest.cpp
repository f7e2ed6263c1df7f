// Session components, the session list, engine errors and the objects engine start-up makes.
#include <gtest/gtest.h>

#include <memory>

#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSEngineStartup.h"
#include "dbengine/query/ABSLocalEngine.h"
#include "dbengine/query/ABSSessionComponent.h"
#include "dbengine/storage/ABSExcept.h"
#include "testing/EngineErrors.h"

namespace brimlow {
namespace session_component_test {

using namespace brimlow::testing;

// Checks the engine's process-wide objects and the rules for sessions and databases that join
// them. Error texts are compared first, then the shared database list and the session list that
// start-up fills. The later tests add sessions to that same list, through `Sessions()`, and look
// at naming, activation and the databases a session opens for itself. The list outlives each test,
// so sessions made here belong to a `unique_ptr` or an owner component that goes at the end of the
// test.
TEST(EABSEngineError, EveryCodeHasItsText) {
    struct Case {
        int32_t code;
        const char16_t* message;
    };
    const Case cases[] = {
        {-13, u"Rizizivu Engine Error # -13 Table is locked"},
        {-12, u"Rizizivu Engine Error # -12 Record is locked"},
        {-11, u"Rizizivu Engine Error # -11 Cannot cancel operation in temporary mode"},
        {-10, u"Rizizivu Engine Error # -10 Cannot delete record in temporary mode"},
        {-9, u"Rizizivu Engine Error # -9 Cannot update record in temporary mode"},
        {-8, u"Rizizivu Engine Error # -8 Constraint 'C' violated"},
        {-7, u"Rizizivu Engine Error # -7 Error deleting record - record was deleted by other process"},
        {-6, u"Rizizivu Engine Error # -6 Error updating record - record was deleted by other process"},
        {-5, u"Rizizivu Engine Error # -5 Error deleting record - record was modified by other process"},
        {-4, u"Rizizivu Engine Error # -4 Error updating record - record was modified by other process"},
        {-3, u"Rizizivu Engine Error # -3 Error deleting record"},
        {-2, u"Rizizivu Engine Error # -2 Error updating record"},
        {-1, u"Rizizivu Engine Error # -1 Error adding record"},
        {5, u"Rizizivu Engine Error # 5 "},
        {0, u"Rizizivu Engine Error # 0 "},
    };
    for (const Case& c : cases) {
        // The same argument goes in with every code, so a code that wrongly used it would show it
        // in its message. Codes 5 and 0 have no text of their own, and their messages end right
        // after the number and a space.
        const EABSEngineError e(c.code, u"Constraint 'C' violated");
        EXPECT_EQ(e.Message(), c.message) << c.code;
        EXPECT_EQ(e.ErrorCode(), c.code);
    }
    EXPECT_EQ(EABSEngineError(-1, u"ignored").ErrorMessage(), u"Error adding record") << "only -8 takes the argument";
}

TEST(ABSEngineStartup, TheSharedListHoldsMemoryThenTempAndTheDefaultSessionExists) {
    ASSERT_TRUE(ABSEngineStarted());
    // The tests' main started the engine; other tests add and remove their own data.
    TABSDatabaseDataList& list = DatabaseDataList();
    // These sessions are never connected; the database name set on each is what the list is
    // searched by.
    TABSLocalSession memory, temp;
    memory.DatabaseName = u"MEMORY";
    temp.DatabaseName = u"TEMP";
    TABSDatabaseData* m = list.FindForSession(memory);
    TABSDatabaseData* t = list.FindForSession(temp);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m->DatabaseName(), u"MEMORY");
    EXPECT_EQ(t->DatabaseName(), u"TEMP");
    EXPECT_EQ(list.Find(u"MEMORY"), m) << "MEMORY comes first";

    ASSERT_NE(Sessions(), nullptr);
    TABSSession* d = Sessions()->FindSession(u"");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->SessionName(), u"Default");
    EXPECT_TRUE(d->IsDefault());
    EXPECT_EQ(Sessions()->FindSession(u"default"), d) << "names are found letter case aside";
    EXPECT_EQ(Sessions()->FindSession(u"Default"), d);
    EXPECT_EQ(NativeErrorOf([] { Sessions()->GetSession(u"Nobody"); }), 20002);
}

// The suffix is the session's number plus one: s1 holds number 0 and is `Session1_1`, s2 holds 1
// and is `Session1_2`. Once s1 gives 0 back, s3 takes it although 1 is still in use.
TEST(ABSSession, AutomaticNamesTakeTheLowestFreeNumber) {
    auto owner = std::make_unique<TComponent>();
    owner->SetName(u"Form1");
    auto* s1 = new TABSSession(owner.get());
    s1->SetName(u"Session1");
    s1->SetAutoSessionName(true);
    EXPECT_EQ(s1->SessionName(), u"Session1_1");
    EXPECT_EQ(ErrorTextOf([&] { s1->SetSessionName(u"X"); }),
              u"Session1: Cannot modify SessionName while AutoSessionName is enabled");

    // A separate owner is needed for each session, because an owner that holds an automatically
    // named session refuses another one, as the end of this test shows.
    auto owner2 = std::make_unique<TComponent>();
    auto* s2 = new TABSSession(owner2.get());
    s2->SetName(u"Session1");
    s2->SetAutoSessionName(true);
    EXPECT_EQ(s2->SessionName(), u"Session1_2");

    s1->SetAutoSessionName(false);
    auto owner3 = std::make_unique<TComponent>();
    auto* s3 = new TABSSession(owner3.get());
    s3->SetName(u"Other");
    s3->SetAutoSessionName(true);
    EXPECT_EQ(s3->SessionName(), u"Other_1") << "number 0 was given back";

    // A second session beside one with an automatic name is refused, and stays out of the list.
    const int32_t count = Sessions()->Count();
    EXPECT_EQ(ErrorTextOf([&] { new TABSSession(owner3.get()); }),
              u"Cannot add a session to the form or data-module while session 'Other' has AutoSessionName enabled");
    // When the constructor throws, `new` releases the storage, so an entry left behind would point
    // at freed memory.
    EXPECT_EQ(Sessions()->Count(), count);
}

TEST(ABSSession, NamesAreCheckedAndActivationStartsTheDefaultSession) {
    auto s = std::make_unique<TABSSession>();
    s->SetName(u"S");
    // `SetName` gives only the component name, which prefixes the error texts; the session name is
    // separate and still missing here.
    EXPECT_EQ(ErrorTextOf([&] { s->SetActive(true); }), u"S: Session name missing");
    // The clash is with the existing `Default`, so the duplicate check ignores letter case, while
    // the error quotes the name as it was given.
    EXPECT_EQ(ErrorTextOf([&] { s->SetSessionName(u"DEFAULT"); }), u"S: Duplicate session name 'DEFAULT'");
    s->SetSessionName(u"Second");
    TABSSession* d = Sessions()->DefaultSession();
    // Closed first, so that finding it active later can only come from opening s.
    d->Close();
    bool started = false;
    s->OnStartup = [&](TComponent* sender) { started = sender == s.get(); };
    s->Open();
    EXPECT_TRUE(started);
    EXPECT_TRUE(d->Active()) << "the default session comes first";
    EXPECT_EQ(Sessions()->CurrentSession(), s.get());
    EXPECT_NE(s->Handle(), d->Handle()) << "a session of its own has a handle of its own";
    EXPECT_EQ(ErrorTextOf([&] { s->SetSessionName(u"Third"); }),
              u"S: Cannot perform this operation on an active session");
    s->Close();
    EXPECT_EQ(Sessions()->CurrentSession(), d);
}

TEST(ABSSession, OpenDatabaseMakesATemporarySilentDatabaseThatCloseDatabaseFrees) {
    auto s = std::make_unique<TABSSession>();
    s->SetSessionName(u"Temporaries");
    // Set before the database is opened and closed, since it decides whether the last close frees
    // the database or keeps it.
    s->SetKeepConnections(false);
    TABSDatabase* db = s->OpenDatabase(u"MEMORY");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->Temporary());
    EXPECT_TRUE(db->SilentMode());
    EXPECT_TRUE(db->Connected());
    // One open gives one reference, so the single `CloseDatabase` below is the last one.
    EXPECT_EQ(db->RefCount(), 1);
    EXPECT_EQ(s->FindDatabase(u"memory"), db);
    s->CloseDatabase(db);
    // db may no longer be used here, so the session's count is checked instead of the object.
    EXPECT_EQ(s->DatabaseCount(), 0) << "freed without KeepConnections";

    s->SetKeepConnections(true);
    db = s->OpenDatabase(u"MEMORY");
    s->CloseDatabase(db);
    EXPECT_EQ(s->DatabaseCount(), 1) << "kept";
    // A kept database has no user left but stays with the session until its connections are
    // dropped.
    s->DropConnections();
    EXPECT_EQ(s->DatabaseCount(), 0);
}

TEST(ABSDatabase, AComponentWithoutOwnerJoinsTheDefaultSession) {
    auto db = std::make_unique<TABSDatabase>();
    EXPECT_EQ(db->Session(), Sessions()->DefaultSession());
    EXPECT_EQ(db->SessionName(), u"Default");
    EXPECT_EQ(db->CurrentVersion(), u"6.07 ");
    db->SetName(u"DB");
    // The component name `DB` only prefixes the error; it does not stand in for the database name.
    EXPECT_EQ(ErrorTextOf([&] { db->Open(); }), u"DB: Database name missing");
}

} // namespace session_component_test
} // namespace brimlow

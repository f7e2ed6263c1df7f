// Finding fields by name in a dataset's field list: exact spelling before letter case, and answers that
// follow every change of the list (fields added, renamed, cleared) although found names are remembered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/Component.h"
#include "platform/dataset/Field.h"

namespace brimlow {
namespace field_lookup_test {

namespace field_lookup_test {

// A list with one integer field per name.
std::vector<TField*> AddFields(TFields& list, std::initializer_list<const char16_t*> names) {
    std::vector<TField*> made;
    for (const char16_t* name : names) {
        TField* f = list.Add(CreateFieldOfType(TFieldType::ftInteger, 0), nullptr);
        f->SetFieldName(name);
        made.push_back(f);
    }
    return made;
}

} // namespace field_lookup_test

using field_lookup_test::AddFields;

TEST(FieldLookupTest, FindsByExactSpellingFirstThenLetterCaseAside) {
    TFields list;
    // "Mark" and "Mask" share length, first and last letter; "NAME" and "Name" differ only in case.
    // Names are compared four letters at a time: the longer ones differ only in one letter of the
    // first group, the second group or the letters after the last whole group ("CommentX9" and
    // "CommentY9", "CommentsAZ" and "CommentsBZ" also share a cache slot).
    const auto f = AddFields(list, {u"ID", u"Mark", u"NAME", u"Mask", u"Name", u"Comment1", u"Comment2",
                                    u"CommentX9", u"CommentY9", u"RecipeS", u"Recipes", u"Xomment1",
                                    u"CommentsAZ", u"CommentsBZ"});
    struct Case {
        const char16_t* name;
        TField* expected;
    } cases[] = {
        {u"ID", f[0]},          {u"Mark", f[1]},        {u"Mask", f[3]},       {u"Name", f[4]},
        {u"NAME", f[2]},        {u"name", f[2]},        {u"id", f[0]},         {u"Mar", nullptr},
        {u"", nullptr},         {u"Marks", nullptr},    {u"Comment1", f[5]},   {u"Comment2", f[6]},
        {u"Comment3", nullptr}, {u"CommentX9", f[7]},   {u"CommentY9", f[8]},  {u"CommentZ9", nullptr},
        {u"Recipes", f[10]},    {u"RecipeS", f[9]},     {u"Xomment1", f[11]},  {u"COMMENT2", f[6]},
        {u"CommentsAZ", f[12]}, {u"CommentsBZ", f[13]}, {u"CommentsCZ", nullptr},
    };
    // Twice over: the second round is answered from what the first found.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) EXPECT_EQ(list.FindField(c.name), c.expected) << "round " << round;
}

TEST(FieldLookupTest, AnswersFollowRenamesAddsAndClears) {
    TFields list;
    auto f = AddFields(list, {u"ID", u"Name", u"Descr"});
    ASSERT_EQ(list.FindField(u"Name"), f[1]);
    ASSERT_EQ(list.FindField(u"Descr"), f[2]);

    // A renamed field is no longer found by its old name, and is by its new one.
    f[1]->SetFieldName(u"Title");
    EXPECT_EQ(list.FindField(u"Name"), nullptr);
    EXPECT_EQ(list.FindField(u"Title"), f[1]);

    // An earlier field taking a name already found comes first from then on.
    f[0]->SetFieldName(u"Descr");
    EXPECT_EQ(list.FindField(u"Descr"), f[0]);

    // An exact spelling added after a letter-case match wins over it.
    EXPECT_EQ(list.FindField(u"title"), f[1]);
    TField* exact = AddFields(list, {u"title"})[0];
    EXPECT_EQ(list.FindField(u"title"), exact);

    // After a clear, the same names find the new fields (the old ones are gone).
    list.Clear();
    EXPECT_EQ(list.FindField(u"Title"), nullptr);
    f = AddFields(list, {u"Title", u"Descr"});
    EXPECT_EQ(list.FindField(u"Title"), f[0]);
    EXPECT_EQ(list.FindField(u"Descr"), f[1]);
}

TEST(FieldLookupTest, NamesInCharArraysEndAtTheirFirstZeroOrTheArraysEnd) {
    TFields list;
    const auto f = AddFields(list, {u"Mark", u"Na", u"Name"});
    // Arrays longer than their names, as a caller's name buffer is: the zeros after the name are no
    // part of it, and a name cut short by a zero is the shorter name.
    char16_t mark[16] = u"Mark";
    char16_t cut[8] = u"Name";
    cut[2] = 0;
    // An array filled to its end has no zero: every letter counts.
    const char16_t whole[4] = {u'N', u'a', u'm', u'e'};
    const char16_t upper[16] = u"MARK";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(list.FindField(mark), f[0]);
        EXPECT_EQ(list.FindField(cut), f[1]);
        EXPECT_EQ(list.FindField(whole), f[2]);
        EXPECT_EQ(list.FieldByName(upper), f[0]);
    }
    char16_t missing[8] = u"Nam";
    try {
        list.FieldByName(missing);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"Field 'Nam' not found"), String::npos);
    }
}

TEST(FieldLookupTest, FieldByNameRaisesForAMissingName) {
    TFields list;
    AddFields(list, {u"ID"});
    EXPECT_EQ(list.FieldByName(u"id"), list.Fields(0));
    try {
        list.FieldByName(u"Name");
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(u"Field 'Name' not found"), String::npos);
    }
}

} // namespace field_lookup_test
} // namespace brimlow

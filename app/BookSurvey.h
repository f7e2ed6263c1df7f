// What a book file holds, as far as it can be read: the rows of table Recipes in file order (the plain
// columns and the stored bytes of each part), the table's own count of its rows, and whether table
// Settings holds a style sheet. Taken of a damaged book before it is repaired and of the repaired book
// after, so that the repair report can say what each table held before and after and what went.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/BookRows.h"
#include "platform/core/String.h"

namespace brimlow {

class TABSTable;

struct TSurveyItem {
    int32_t ID = 0;
    int32_t ParentID = 0;
    bool Recipe = false;
    String Name;
    // Stored bytes of each part; -1 when they could not be read.
    std::array<int64_t, kItemPartCount> PartBytes{};
    // The part holds bytes that are no readable document (only when a check was given).
    std::array<bool, kItemPartCount> PartDamaged{};
};

struct TBookSurvey {
    bool RecipesRead = false;  // table Recipes was found and opened
    int64_t StoredCount = -1;  // the table's own count of its rows; -1 when it could not be read
    std::vector<TSurveyItem> Items; // the rows read, in file order
    bool ReadToEnd = false;    // the walk met no error before the last row
    bool SettingsRead = false; // table Settings was found and its row read
    int64_t StylesBytes = -1;  // bytes of the stored style sheet; -1 when unknown
    int64_t FileBytes = 0;     // the file's size when surveyed

    // How many rows the book held: the stored count when it is believable (no smaller than what was
    // read, no larger than the file could hold), else the rows read when the walk reached the end;
    // -1 when neither can be told.
    int64_t Count() const;
};

// Surveys a closed book file through a database of its own, opened to read only and never repaired.
// Never raises: what cannot be read is left unknown.
TBookSurvey SurveyBookFile(const String& FileName);

// Surveys the open tables of a book (Settings may be null). PartReadable, when given, tells whether a
// part's bytes are a readable document. The current row of Recipes is left where the walk ended.
TBookSurvey SurveyBookTables(TABSTable& Recipes, TABSTable* Settings,
                             const std::function<bool(const RawBytes&)>& PartReadable = {});

} // namespace brimlow

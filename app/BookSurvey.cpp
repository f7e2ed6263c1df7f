#include "app/BookSurvey.h"

#include <algorithm>

#include "app/BookTables.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "dbengine/storage/ABSDatabaseCheck.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"

namespace brimlow {

namespace {

// No row of Recipes takes fewer bytes of the file than this (eleven columns, a 255-character name);
// a stored count that would need more rows than that is damaged.
constexpr int64_t kSmallestRowBytes = 32;

} // namespace

int64_t TBookSurvey::Count() const {
    const auto read = static_cast<int64_t>(Items.size());
    if (StoredCount >= read && StoredCount <= std::max<int64_t>(FileBytes / kSmallestRowBytes, read)) return StoredCount;
    return ReadToEnd ? read : -1;
}

TBookSurvey SurveyBookTables(TABSTable& Recipes, TABSTable* Settings,
                             const std::function<bool(const RawBytes&)>& PartReadable) {
    TBookSurvey out;
    out.FileBytes = std::max<int64_t>(FileSize(Recipes.Database() ? Recipes.Database()->DatabaseFileName() : String()), 0);
    try {
        Recipes.SetIndexName(u""); // the file order: the order a repair copies in
        out.RecipesRead = true;
        try {
            out.StoredCount = Recipes.RecordCount();
        } catch (const std::exception&) { // unknown
        }
        // A damaged chain of record pages must not make the walk endless.
        const int64_t bound = out.FileBytes / kSmallestRowBytes + 16;
        Recipes.First();
        while (!Recipes.Eof()) {
            if (static_cast<int64_t>(out.Items.size()) >= bound) return out;
            TSurveyItem item;
            item.ID = Recipes.FieldByName(u"ID")->AsInteger();
            item.ParentID = Recipes.FieldByName(u"ParentID")->AsInteger();
            item.Recipe = Recipes.FieldByName(u"ItemType")->AsInteger() == static_cast<int>(TBookItemType::biRecipe);
            item.Name = Recipes.FieldByName(u"Name")->AsString();
            for (int k = 0; k < kItemPartCount; ++k) {
                try {
                    const RawBytes bytes = ReadBlobField(Recipes, ItemPartField(static_cast<TItemPart>(k)));
                    item.PartBytes[k] = static_cast<int64_t>(bytes.size());
                    item.PartDamaged[k] = !bytes.empty() && PartReadable && !PartReadable(bytes);
                } catch (const std::exception&) {
                    item.PartBytes[k] = -1;
                }
            }
            out.Items.push_back(std::move(item));
            Recipes.Next();
        }
        out.ReadToEnd = true;
    } catch (const std::exception&) { // the rows after the first unreadable one stay unknown
    }
    if (Settings) {
        try {
            Settings->First();
            if (!Settings->Eof()) {
                out.StylesBytes = static_cast<int64_t>(ReadBlobField(*Settings, u"Styles").size());
                out.SettingsRead = true;
            }
        } catch (const std::exception&) { // unknown
        }
    }
    return out;
}

TBookSurvey SurveyBookFile(const String& FileName) {
    TBookSurvey out;
    out.FileBytes = std::max<int64_t>(FileSize(FileName), 0);
    try {
        const String name = TemporaryDatabaseName(u"Survey");
        TABSDatabase db;
        db.SetDatabaseName(name);
        db.SetDatabaseFileName(FileName);
        db.SetSilentMode(true); // never repaired, never asked
        db.SetNoRequestAutoRepair(true);
        // To read only; a file marked as left in the middle of a commit is refused to readers, and is
        // then opened as the book window opens it (nothing is written by reading).
        db.SetReadOnly(true);
        try {
            db.Open();
        } catch (const std::exception&) {
            db.SetReadOnly(false);
            db.Open();
        }
        TABSTable recipes, settings;
        for (TABSTable* t : {&recipes, &settings}) {
            t->SetDatabaseName(name);
            t->SetReadOnly(true);
        }
        recipes.SetTableName(u"Recipes");
        settings.SetTableName(u"Settings");
        bool settingsOpen = false;
        try {
            if (settings.Exists()) {
                settings.Open();
                settingsOpen = true;
            }
        } catch (const std::exception&) { // the style sheet stays unknown
        }
        if (recipes.Exists()) {
            recipes.Open();
            out = SurveyBookTables(recipes, settingsOpen ? &settings : nullptr);
        } else if (settingsOpen) {
            try {
                settings.First();
                if (!settings.Eof()) {
                    out.StylesBytes = static_cast<int64_t>(ReadBlobField(settings, u"Styles").size());
                    out.SettingsRead = true;
                }
            } catch (const std::exception&) {
            }
        }
        out.FileBytes = std::max<int64_t>(FileSize(FileName), 0);
    } catch (const std::exception&) { // what was read so far stands
    }
    if (out.StoredCount < 0) {
        // The table could not be opened: its own count, as its stored state says, is read by the
        // independent file check, which needs nothing else of the table.
        const TABSDatabaseCheckReport check = CheckDatabaseFile(FileName);
        for (const auto& stored : check.StoredCounts)
            if (stored.Table == "Recipes") out.StoredCount = stored.Records;
    }
    return out;
}

} // namespace brimlow

#include "app/RepairReport.h"

#include <algorithm>
#include <set>

#include <QRegularExpression>

#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// The parts of a Recipes row by column, in the words of the edit page.
String FieldWords(StringView field) {
    const struct {
        const char16_t* Field;
        const char16_t* Words;
    } kFields[] = {{u"Descr", u"часть «Описание»"}, {u"Struct", u"часть «Состав»"}, {u"Cook", u"часть «Приготовление»"},
                   {u"Comment", u"часть «Примечание»"}, {u"Name", u"название"}, {u"Mark", u"оценка"}};
    for (const auto& f : kFields)
        if (field == f.Field) return f.Words;
    return u"поле «" + String(field) + u"»";
}

String ItemWords(const TRecoveredItem& item) {
    return (item.Recipe ? u"рецепта «" : u"раздела «") + item.Name + u"»";
}

bool IsRecipesTable(StringView table) { return table == u"Recipes"; }

} // namespace

TRepairLog ParseRepairLog(StringView log) {
    static const QRegularExpression kField(
        QStringLiteral("^Error copying table \"(.*)\"\\. Record #(\\d+), field '(.*)' was copied with Null value"));
    static const QRegularExpression kRecord(QStringLiteral("^Error copying table \"(.*)\"\\. Record #(\\d+) was not imported"));
    static const QRegularExpression kAborted(QStringLiteral("^Problem occured while copying table '(.*?)':"));
    static const QRegularExpression kBackup(QStringLiteral("^Backup copy of the database file before the repair: '(.*)'$"));
    TRepairLog out;
    for (const QString& line : ToQString(log).split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        if (const auto m = kField.match(line); m.hasMatch())
            out.LostFields.push_back({FromQString(m.captured(1)), m.captured(2).toLongLong(), FromQString(m.captured(3))});
        else if (const auto r = kRecord.match(line); r.hasMatch())
            out.LostRecords.push_back({FromQString(r.captured(1)), r.captured(2).toLongLong()});
        else if (const auto a = kAborted.match(line); a.hasMatch())
            out.AbortedTables.push_back(FromQString(a.captured(1)));
        else if (const auto b = kBackup.match(line); b.hasMatch())
            out.Backup = FromQString(b.captured(1));
    }
    return out;
}

TRepairReport MakeRepairReport(const String& BookName, const TRepairLog& Log, const std::vector<TRecoveredItem>& Rows) {
    // The repair copied the records in file order and left out those it could not copy: the k-th row
    // of the repaired table is the k-th record of the damaged one that was copied.
    std::set<int64_t> notCopied;
    for (const auto& r : Log.LostRecords)
        if (IsRecipesTable(r.Table)) notCopied.insert(r.Record);
    auto rowOf = [&](int64_t record) -> const TRecoveredItem* {
        if (notCopied.count(record)) return nullptr;
        const auto skipped = static_cast<int64_t>(std::distance(notCopied.begin(), notCopied.lower_bound(record)));
        const int64_t k = record - 1 - skipped;
        return k >= 0 && k < static_cast<int64_t>(Rows.size()) ? &Rows[static_cast<size_t>(k)] : nullptr;
    };

    std::vector<String> lost;
    for (const auto& f : Log.LostFields) {
        if (!IsRecipesTable(f.Table)) {
            lost.push_back(u"поле «" + f.Field + u"» таблицы «" + f.Table + u"»");
        } else if (const TRecoveredItem* item = rowOf(f.Record)) {
            const bool part = FieldWords(f.Field).rfind(u"часть", 0) == 0;
            lost.push_back(FieldWords(f.Field) + u" " + ItemWords(*item) + (part ? u": она теперь пуста" : u""));
        } else {
            lost.push_back(FieldWords(f.Field) + u" записи №" + IntToStr(f.Record));
        }
    }
    if (!notCopied.empty())
        lost.push_back(u"рецептов и разделов, которые не удалось прочитать: " + IntToStr(static_cast<int64_t>(notCopied.size())));
    for (const String& table : Log.AbortedTables) {
        if (IsRecipesTable(table)) {
            if (Rows.empty()) lost.push_back(u"все рецепты и разделы");
            else
                lost.push_back(u"рецепты и разделы, записанные в файле после «" + Rows.back().Name + u"»; восстановлено " +
                               IntToStr(static_cast<int64_t>(Rows.size())) + u", остальные утрачены");
        } else if (table == u"Settings") {
            lost.push_back(u"оформление текстов книги (таблица настроек)");
        } else {
            lost.push_back(u"таблица «" + table + u"»");
        }
    }
    // Items whose section was not restored are shown at the top level.
    std::set<int32_t> ids;
    for (const TRecoveredItem& r : Rows) ids.insert(r.ID);
    std::vector<String> orphans;
    for (const TRecoveredItem& r : Rows)
        if (r.ParentID != 0 && !ids.count(r.ParentID)) orphans.push_back(u"«" + r.Name + u"»");
    if (!orphans.empty()) {
        String names;
        for (size_t i = 0; i < orphans.size() && i < 10; ++i) names += (i ? u", " : u"") + orphans[i];
        if (orphans.size() > 10) names += u" и ещё " + IntToStr(static_cast<int64_t>(orphans.size() - 10));
        lost.push_back(u"разделы, в которых лежали " + names + u"; они показаны на верхнем уровне");
    }

    TRepairReport report;
    report.Lost = !lost.empty();
    report.Text = u"Файл книги «" + BookName + u"» был повреждён, и программа его восстановила.";
    if (!Log.Backup.empty()) report.Text += u"\rКопия файла до восстановления: " + Log.Backup + u".";
    if (lost.empty()) {
        report.Text += u"\rДанные не потеряны.";
    } else {
        report.Text += u"\rПри восстановлении потеряно:";
        for (size_t i = 0; i < lost.size(); ++i) report.Text += u"\r– " + lost[i] + (i + 1 < lost.size() ? u";" : u".");
    }
    return report;
}

} // namespace brimlow

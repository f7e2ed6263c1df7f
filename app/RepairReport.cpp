/*
 * Turns the facts of a repair into the Russian text shown to the user, with flags and lists that
 * say what was lost. ParseRepairLog first picks the known messages out of the engine's log;
 * MakeRepairReport then sets them against the surveys taken before and after the repair. It
 * matches items by ID, judges item parts and the style sheet by their byte sizes, and falls back
 * on the log where the earlier survey has no answer. The findings are settled before the text is
 * built, because its wording depends on them. OpenDamageText reports damage found without a repair
 * and shares the list and tree wording.
 */
#include "app/RepairReport.h"

#include <algorithm>
#include <map>
#include <set>

#include <QRegularExpression>

#include "platform/gui/QtString.h"

namespace brimlow {

namespace {

// At most this many names or parts are listed one by one; the rest are counted.
constexpr size_t kListed = 12;

// The one test that tells the items' table from the rest; MakeRepairReport takes a loss in any
// other table as a loss of the style sheet.
bool IsRecipesTable(StringView table) { return table == u"Recipes"; }

String PartWords(TItemPart part) {
    switch (part) {
    case TItemPart::ipDescr: return u"«Описание»";
    case TItemPart::ipStruct: return u"«Состав»";
    case TItemPart::ipCook: return u"«Приготовление»";
    case TItemPart::ipComment: return u"«Примечание»";
    }
    return String();
}

String ItemWords(bool recipe, const String& name) { return (recipe ? u"рецепта «" : u"раздела «") + name + u"»"; }

String Count(int64_t n) { return IntToStr(n); }

// Inverts ItemPartField by trying every part. A field that holds no item part gives nullopt, and
// the caller then passes over that log entry.
std::optional<TItemPart> PartOfField(StringView field) {
    for (int k = 0; k < kItemPartCount; ++k)
        if (field == ItemPartField(static_cast<TItemPart>(k))) return static_cast<TItemPart>(k);
    return std::nullopt;
}

// Quotes the names and joins them with commas; 14 names give the first 12 followed by "и ещё 2".
// An empty list gives an empty string.
String Names(const std::vector<String>& names) {
    String out;
    for (size_t i = 0; i < names.size() && i < kListed; ++i) out += (i ? u", «" : u"«") + names[i] + u"»";
    if (names.size() > kListed) out += u" и ещё " + Count(static_cast<int64_t>(names.size() - kListed));
    return out;
}

// The line that says the book's formatting is gone.
constexpr const char16_t* kStylesLostLine = u"оформление текстов книги (её шрифты и абзацы): тексты показаны оформлением по умолчанию";

// The items the tree shows elsewhere than their rows say, one line per kind.
std::vector<String> TreeDamageLines(const TTreeDamage& tree) {
    // Empty groups add no line, so an empty result means that the tree is undamaged;
    // MakeRepairReport relies on this for TreeDamaged.
    std::vector<String> lines;
    if (!tree.ParentReadLater.empty())
        lines.push_back(u"разделы и рецепты, записанные раньше своего раздела: " + Names(tree.ParentReadLater) +
                        u"; они показаны в своих разделах последними");
    if (!tree.NoSection.empty())
        lines.push_back(u"разделы и рецепты, раздел которых не найден: " + Names(tree.NoSection) +
                        u"; они показаны на верхнем уровне");
    if (!tree.Circle.empty())
        lines.push_back(u"разделы, вложенные друг в друга по кругу: " + Names(tree.Circle) + u"; они показаны на верхнем уровне");
    return lines;
}

// Lines as a list: each after "– ", all but the last ending in ";", the last in ".".
String ListLines(const std::vector<String>& lines) {
    // Every line starts with its own "\r", so the list is appended straight after a heading that
    // ends in a colon. No lines give an empty string.
    String out;
    for (size_t i = 0; i < lines.size(); ++i) out += u"\r– " + lines[i] + (i + 1 < lines.size() ? u";" : u".");
    return out;
}

} // namespace

String OpenDamageText(const String& BookName, const TTreeDamage& Tree, bool StylesLost) {
    std::vector<String> lines = TreeDamageLines(Tree);
    // The style sheet's loss concerns the whole book, so it goes ahead of the misplaced items.
    if (StylesLost) lines.insert(lines.begin(), kStylesLostLine);
    return u"В книге «" + BookName + u"» повреждены данные:" + ListLines(lines) +
           u"\rПрежде чем записать в книгу изменения, программа сохранит её копию.";
}

TRepairLog ParseRepairLog(StringView log) {
    // The patterns are static, so they are built once and reused by later calls. Each is anchored
    // to the start of a line, and its captures are numbered in the order the loop below reads
    // them: changing the groups means changing the captured() calls too.
    static const QRegularExpression kField(
        QStringLiteral("^Error copying table \"(.*)\"\\. Record #(\\d+), field '(.*)' was copied with Null value"));
    static const QRegularExpression kRecord(QStringLiteral("^Error copying table \"(.*)\"\\. Record #(\\d+) was not imported"));
    // The lazy group stops at the first "':", so quotes in the error message that follows cannot
    // stretch the table name.
    static const QRegularExpression kAborted(QStringLiteral("^Problem occured while copying table '(.*?)':"));
    static const QRegularExpression kBackup(QStringLiteral("^Backup copy of the database file before the repair: '(.*)'$"));
    static const QRegularExpression kSize(QStringLiteral("^file size (\\d+), expected (\\d+)"));
    static const QRegularExpression kShort(QStringLiteral("^Table '(.*)': (\\d+) of its (\\d+) records could not be read"));
    TRepairLog out;
    // Splits at any run of CR and LF and drops empty pieces. The first pattern that matches takes
    // the line, and lines that match none are skipped. Lost items pile up in lists, while for the
    // backup name and the file sizes the last matching line wins.
    for (const QString& line : ToQString(log).split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        if (const auto m = kField.match(line); m.hasMatch())
            out.LostFields.push_back({FromQString(m.captured(1)), m.captured(2).toLongLong(), FromQString(m.captured(3))});
        else if (const auto r = kRecord.match(line); r.hasMatch())
            out.LostRecords.push_back({FromQString(r.captured(1)), r.captured(2).toLongLong()});
        else if (const auto a = kAborted.match(line); a.hasMatch())
            out.AbortedTables.push_back(FromQString(a.captured(1)));
        else if (const auto b = kBackup.match(line); b.hasMatch())
            out.Backup = FromQString(b.captured(1));
        else if (const auto t = kShort.match(line); t.hasMatch())
            out.ShortTables.push_back({FromQString(t.captured(1)), t.captured(2).toLongLong(), t.captured(3).toLongLong()});
        else if (const auto z = kSize.match(line); z.hasMatch()) {
            out.FileBytes = z.captured(1).toLongLong();
            out.ExpectedBytes = z.captured(2).toLongLong();
        }
    }
    return out;
}

TRepairReport MakeRepairReport(const TRepairFacts& Facts) {
    const TBookSurvey& before = Facts.Before;
    TRepairReport report;
    // A negative count means unknown. The loop below then accepts a table's own count only if it
    // fits both surveys: with 50 counted and 3 lost, the repaired book must show exactly 47 items,
    // and the damaged file no more than 50.
    report.Before = before.Count();
    const TBookSurvey& after = Facts.After;
    // The damaged file could not be counted: the repair read the table's own count from its stored state
    // where it had to read the table from its pages.
    if (report.Before < 0)
        for (const auto& t : Facts.Log.ShortTables)
            if (IsRecipesTable(t.Table) && t.Counted >= static_cast<int64_t>(before.Items.size()) &&
                t.Counted - t.Lost == static_cast<int64_t>(after.Items.size()))
                report.Before = t.Counted;
    report.Complete = report.Before >= 0;
    report.After = static_cast<int64_t>(after.Items.size());

    // Items: gone by name (the damaged file showed them), and gone besides those by the counts.
    std::map<int32_t, const TSurveyItem*> beforeByID, afterByID;
    // The maps point into the surveys held by Facts, which outlive this call. emplace keeps the
    // first row when an ID occurs twice.
    for (const TSurveyItem& i : before.Items) beforeByID.emplace(i.ID, &i);
    for (const TSurveyItem& i : after.Items) afterByID.emplace(i.ID, &i);
    // Walks the survey's list and not the map, so the names keep the order in which the survey
    // holds them.
    for (const TSurveyItem& i : before.Items)
        if (!afterByID.count(i.ID)) report.LostNames.push_back(i.Name);
    // Without these rows the unnamed loss would come out too high. With 50 items before, 40 of
    // them surveyed, and 4 rows seen only after the repair, 50 - 40 - 4 = 6 are gone without a
    // name. Items lost by name are among the 40 and are not counted again. The result is held at 0
    // or above.
    int64_t newlySeen = 0; // rows of the repaired book the damaged file did not show
    for (const TSurveyItem& i : after.Items)
        if (!beforeByID.count(i.ID)) ++newlySeen;
    if (report.Complete)
        report.LostUnnamed = std::max<int64_t>(0, report.Before - static_cast<int64_t>(before.Items.size()) - newlySeen);

    // Parts: what the log says was copied empty (its record numbers count the copied records in file
    // order, the order of the repaired table), and what the surveys show emptied, cut short or unreadable.
    std::set<int64_t> notCopied;
    // A sorted set without duplicates: the look-up below counts its entries under a given record
    // number, so a record logged twice must count once.
    for (const auto& r : Facts.Log.LostRecords)
        if (IsRecipesTable(r.Table)) notCopied.insert(r.Record);
    // Finds the repaired row for a 1-based record number of the log by taking off the records
    // before it that were not copied. If records 2 and 5 were dropped, record 6 has two gaps
    // before it and lands at index 6 - 1 - 2 = 3. A dropped record, or one past the end of the
    // repaired table, gives null.
    auto afterRowOf = [&](int64_t record) -> const TSurveyItem* {
        if (notCopied.count(record)) return nullptr;
        const auto skipped = static_cast<int64_t>(std::distance(notCopied.begin(), notCopied.lower_bound(record)));
        const int64_t k = record - 1 - skipped;
        return k >= 0 && k < static_cast<int64_t>(after.Items.size()) ? &after.Items[static_cast<size_t>(k)] : nullptr;
    };
    // Keyed by item ID and part index, so that the loop over the repaired items can ask about a
    // part directly.
    std::set<std::pair<int32_t, int>> emptiedByLog;
    // Counts only when the repaired style sheet is empty; if its row is there with content, the
    // sizes and StylesUnreadable decide.
    bool stylesByLog = false;
    for (const auto& f : Facts.Log.LostFields) {
        if (!IsRecipesTable(f.Table)) {
            stylesByLog = true; // the only other table holds the style sheet
            continue;
        }
        const std::optional<TItemPart> part = PartOfField(f.Field);
        if (const TSurveyItem* item = afterRowOf(f.Record); item && part) emptiedByLog.insert({item->ID, static_cast<int>(*part)});
    }
    for (const String& table : Facts.Log.AbortedTables)
        if (!IsRecipesTable(table)) stylesByLog = true;
    for (const auto& t : Facts.Log.ShortTables)
        if (!IsRecipesTable(t.Table) && t.Lost > 0) stylesByLog = true; // the style sheet's row was not read
    for (const TSurveyItem& a : after.Items) {
        const auto found = beforeByID.find(a.ID);
        const TSurveyItem* b = found == beforeByID.end() ? nullptr : found->second;
        for (int k = 0; k < kItemPartCount; ++k) {
            if (!a.Recipe && k != 0) continue; // a section has a description only
            // -1 stands for an item the damaged file did not show. Its size before is then
            // unknown, so an empty part counts as lost only if the log says so.
            const int64_t was = b ? b->PartBytes[k] : -1, is = a.PartBytes[k];
            // The order of the tests gives a part at most one kind of loss. 900 bytes before and 0
            // after is emptied; 900 and 400 is cut short, even if the rest cannot be read either;
            // 900 and 900 is reported only if the part is marked damaged. A part empty both times
            // is no loss unless the log names it.
            std::optional<TPartLoss> how;
            if (is <= 0 && (was > 0 || emptiedByLog.count({a.ID, k}))) how = TPartLoss::plEmptied;
            else if (is > 0 && was > 0 && is != was) how = TPartLoss::plCutShort;
            else if (is > 0 && a.PartDamaged[k]) how = TPartLoss::plUnreadable;
            if (how) report.LostParts.push_back({a.Name, a.Recipe, static_cast<TItemPart>(k), *how});
        }
    }

    // The style sheet.
    // A book always has the style sheet's row: where it is missing, its absence is the damage.
    const int64_t stylesWas = before.SettingsRead ? before.StylesBytes : -1;
    // A row that was not read counts as 0 here but as -1 before the repair: afterwards there is
    // nothing left to show, while beforehand it means that the size is unknown.
    const int64_t stylesIs = after.SettingsRead ? after.StylesBytes : 0;
    if (Facts.SettingsRecreated || !after.SettingsRead) {
        // Only a sheet known to have been empty (0) escapes being called lost; an unknown size
        // (-1) counts as a loss here.
        report.StylesLost = stylesWas != 0;
    } else if (stylesIs <= 0) {
        report.StylesLost = stylesWas > 0 || stylesByLog;
        report.StylesUnknown = !report.StylesLost && stylesWas < 0; // an empty style sheet, and nothing tells what it was
    } else {
        // An unknown earlier size proves nothing by itself, so a sheet with content then counts as
        // lost only if it cannot be read as a document.
        report.StylesLost = (stylesWas > 0 && stylesIs != stylesWas) || Facts.StylesUnreadable;
    }

    // Items whose section is gone are shown at the top level.
    for (const TSurveyItem& a : after.Items)
        if (a.ParentID != 0 && !afterByID.count(a.ParentID)) report.Orphans.push_back(a.Name);

    // A tree's table made anew lost every item it held; how many, only the count before can tell.
    const bool allItemsLost = Facts.RecipesRecreated && (!report.Complete || report.Before > 0);
    // Each condition here has its own line in the list built below; a new one needs a line too, or
    // the heading of the losses could stand over an empty list. Misplaced tree items and an
    // unknown style sheet are not losses, but they do hold back the sentence that nothing was
    // lost.
    report.Lost = allItemsLost || !report.LostNames.empty() || report.LostUnnamed > 0 || !report.LostParts.empty() ||
                  report.StylesLost || !report.Orphans.empty();
    // The tree's misplaced items, but for those named as orphans already.
    TTreeDamage tree = Facts.Tree;
    // Works on a local copy, as Facts is const. The comparison goes by name, since the tree's
    // lists hold names and no IDs.
    std::erase_if(tree.NoSection, [&](const String& name) {
        return std::find(report.Orphans.begin(), report.Orphans.end(), name) != report.Orphans.end();
    });
    // Made before the text because TreeDamaged is read while the text is built; the same lines are
    // printed near its end.
    const std::vector<String> treeLines = TreeDamageLines(tree);
    report.TreeDamaged = !treeLines.empty();

    // The text.
    String& t = report.Text;
    // t refers to report.Text, so everything appended from here on goes straight into the result.
    // "\r" starts a new line.
    t = u"Файл книги «" + Facts.BookName + u"» был повреждён, и программа его восстановила.";
    if (!Facts.Log.Backup.empty()) t += u"\rКопия файла до восстановления: " + Facts.Log.Backup + u".";
    int64_t sections = 0, recipes = 0;
    // The conditional picks which of the two counters to increase, so together they add up to
    // report.After.
    for (const TSurveyItem& a : after.Items) ++(a.Recipe ? recipes : sections);
    t += u"\rРазделы и рецепты: было " +
         (report.Complete ? Count(report.Before)
                          : u"неизвестно сколько (в повреждённом файле прочитано " + Count(static_cast<int64_t>(before.Items.size())) + u")") +
         u", осталось " + Count(report.After) + u" (разделов " + Count(sections) + u", рецептов " + Count(recipes) + u").";
    t += u"\rОформление текстов книги: ";
    // The last branch is reached with an empty sheet that is neither lost nor unknown, which means
    // it was already empty before the repair.
    if (report.StylesLost) t += u"утрачено.";
    else if (report.StylesUnknown) t += u"неизвестно.";
    else if (stylesIs > 0) t += u"сохранилось.";
    else t += u"не было задано.";
    if (report.Lost) {
        std::vector<String> lines;
        // When the table was made anew, one line carries the total and any known names. The line
        // for unnamed items is then left out, because the total already includes them.
        if (allItemsLost)
            lines.push_back(u"все разделы и рецепты книги (" +
                            (report.Complete ? Count(report.Before) : String(u"сколько их было, узнать не удалось")) + u")" +
                            (report.LostNames.empty() ? String() : u": " + Names(report.LostNames)));
        else if (!report.LostNames.empty())
            lines.push_back(u"разделы и рецепты (" + Count(static_cast<int64_t>(report.LostNames.size())) + u"): " + Names(report.LostNames));
        if (report.LostUnnamed > 0 && !allItemsLost)
            lines.push_back((report.LostNames.empty() ? u"разделы и рецепты, названия которых прочитать не удалось: "
                                                      : u"ещё разделы и рецепты, названия которых прочитать не удалось: ") +
                            Count(report.LostUnnamed));
        // Lists up to kListed parts one by one; with 15 lost parts, 12 get a line and a closing
        // line counts the other 3.
        for (size_t i = 0; i < report.LostParts.size() && i < kListed; ++i) {
            const TLostPart& p = report.LostParts[i];
            // Builds, for example, "часть «Состав» рецепта «Борщ»", to which the switch adds what
            // became of the part.
            String line = u"часть " + PartWords(p.Part) + u" " + ItemWords(p.Recipe, p.ItemName);
            switch (p.How) {
            case TPartLoss::plEmptied: line += u": она теперь пуста"; break;
            case TPartLoss::plCutShort: line += u": сохранилась не полностью"; break;
            case TPartLoss::plUnreadable: line += u": её текст повреждён и не читается"; break;
            }
            lines.push_back(line);
        }
        if (report.LostParts.size() > kListed)
            lines.push_back(u"и ещё частей рецептов и разделов: " + Count(static_cast<int64_t>(report.LostParts.size() - kListed)));
        if (report.StylesLost) lines.push_back(kStylesLostLine);
        if (!report.Orphans.empty())
            lines.push_back(u"разделы, в которых лежали " + Names(report.Orphans) + u"; они показаны на верхнем уровне");
        t += u"\rПри восстановлении потеряно:" + ListLines(lines);
    } else if (report.Complete) {
        // Said only when the earlier count is known, the style sheet's state is clear and the tree
        // is in order; otherwise the lines about those matters speak for themselves.
        if (!report.StylesUnknown && !report.TreeDamaged) t += u"\rДанные не потеряны.";
    } else {
        t += u"\rСколько данных было в книге до повреждения, узнать не удалось: проверьте, все ли разделы и рецепты на месте.";
    }
    // Stands outside the branches above, so misplaced items are told whether or not anything was
    // lost.
    if (report.TreeDamaged) t += u"\rМеста в дереве записаны с повреждением:" + ListLines(treeLines);
    const TRepairLog& log = Facts.Log;
    // Sizes the log did not give stay at -1 and fail this test, which also keeps the division
    // below from dividing by zero.
    if (log.ExpectedBytes > 0 && log.FileBytes >= 0 && log.FileBytes < log.ExpectedBytes) {
        // Whole percent, rounded down: 900 of 1000 bytes gives 10, while 999 of 1000 gives 0 and
        // is worded as "менее 1".
        const int64_t missing = (log.ExpectedBytes - log.FileBytes) * 100 / log.ExpectedBytes;
        t += u"\rКонец файла был утрачен: не хватало " + (missing > 0 ? Count(missing) : String(u"менее 1")) +
             u" % его объёма.";
    }
    return report;
}

} // namespace brimlow

// The rows of a query as texts (values joined by "|", NULL as "-"): SortedPairRows for tests that
// compare the two columns of a query's rows with a model regardless of the order the engine gives
// them in, RowLines for the rows of an open dataset in its own order (NamesAndRowLines with its
// field names first); ExecIn and RowLinesIn run a
// statement or a query on a database by name.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/query/ABSQuery.h"
#include "testing/EngineErrors.h"

namespace brimlow::testing {

inline std::vector<std::string> SortedPairRows(const char16_t* databaseName, const std::string& sql) {
    TABSQuery q;
    q.SetDatabaseName(databaseName);
    q.SetSQLText(Utf8ToUtf16(sql));
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        auto cell = [&](int32_t i) { return q.Fields()[i]->IsNull() ? std::string("-") : Utf16ToUtf8(q.Fields()[i]->AsString()); };
        rows.push_back(cell(0) + "|" + cell(1));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// One line per row of the open dataset, from its first row on, lines joined by "\n".
inline std::string RowLines(TDataSet& d) {
    std::string out;
    for (d.First(); !d.Eof(); d.Next()) {
        if (!out.empty()) out += "\n";
        for (int32_t i = 0; i < d.FieldCount(); ++i) {
            const TField* f = d.Fields()[i];
            out += (i ? "|" : "") + (f->IsNull() ? std::string("-") : Utf16ToUtf8(f->AsString()));
        }
    }
    return out;
}

// The field names of the open dataset joined by "|", then its RowLines, each row on a line of its own.
inline std::string NamesAndRowLines(TDataSet& d) {
    std::string out;
    for (int32_t i = 0; i < d.FieldCount(); ++i) out += (i ? "|" : "") + Utf16ToUtf8(d.Fields()[i]->FieldName());
    const std::string rows = RowLines(d);
    return rows.empty() ? out : out + "\n" + rows;
}

// Runs a statement on the database of that name (in the named session, else the default one) and
// gives its RowsAffected.
inline int32_t ExecIn(StringView databaseName, StringView sql, StringView sessionName = u"") {
    TABSQuery q;
    if (!sessionName.empty()) q.SetSessionName(sessionName);
    q.SetDatabaseName(databaseName);
    q.SetSQLText(sql);
    q.ExecSQL();
    return q.RowsAffected();
}

// RowLines of a query opened on the database of that name (the default session).
inline std::string RowLinesIn(StringView databaseName, StringView sql) {
    TABSQuery q;
    q.SetDatabaseName(databaseName);
    q.SetSQLText(sql);
    q.Open();
    std::string out = RowLines(q);
    q.Close();
    return out;
}

// Opens the dataset (a query or a table component), reads it and closes it again: the field names
// joined by "|", then one line per row (NULL as "-"); an engine error as "error <code>".
inline std::string OpenReadAndClose(TDataSet& d) {
    std::string out;
    const int32_t code = NativeErrorOf([&] {
        d.Open();
        out = NamesAndRowLines(d);
    });
    d.Close();
    return code ? "error " + std::to_string(code) : out;
}

} // namespace brimlow::testing

// The rows of a query as sorted "first|second" texts (NULL as "-"), for tests that compare the two
// columns of a query's rows with a model regardless of the order the engine gives them in.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/query/ABSQuery.h"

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

} // namespace brimlow::testing

// Parameters of a statement: finding ":name" parameters in an SQL text.
#include "platform/dataset/Params.h"

namespace brimlow {

namespace {
// Every character from 0x80 up counts as part of a name, so accented letters do not end it.
bool IsNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
}
} // namespace

String TParams::ParseSQL(StringView sql, bool doCreate) {
    String out;
    out.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        const char16_t c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text (a doubled quote stays inside) is copied as it stands.
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Text whose closing quote is missing runs to the end of the statement, with j equal
            // to the size.
            const size_t end = j < sql.size() ? j + 1 : j;
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (c != u':' || i + 1 >= sql.size()) {
            out += c;
            ++i;
            continue;
        }
        // Both colons are consumed together; otherwise the second one in "a::int" would start a
        // parameter named int.
        if (sql[i + 1] == u':') {
            out.append(u"::");
            i += 2;
            continue;
        }
        String name;
        size_t next = i + 1;
        if (sql[next] == u'"' || sql[next] == u'[') {
            const char16_t close = sql[next] == u'"' ? u'"' : u']';
            const size_t end = sql.find(close, next + 1);
            // With no closing mark only the colon is copied, and scanning resumes at the opening
            // mark, so a double quote there then begins quoted text.
            if (end == StringView::npos) {
                out += c;
                ++i;
                continue;
            }
            name = String(sql.substr(next + 1, end - next - 1));
            next = end + 1;
        } else {
            while (next < sql.size() && IsNameChar(sql[next])) ++next;
            name = String(sql.substr(i + 1, next - i - 1));
        }
        if (name.empty()) {
            out += c;
            ++i;
            continue;
        }
        // Names match without ASCII letter case, yet each occurrence writes its own mark: ":id,
        // :ID" becomes "?, ?" with one parameter, so a mark's position is not an index into the
        // list.
        if (doCreate && !FindParam(name)) CreateParam(TFieldType::ftUnknown, name);
        out += u'?';
        i = next;
    }
    return out;
}

} // namespace brimlow

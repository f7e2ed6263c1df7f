// Searching a book: a hand-made book with a table of cases (the three kinds of request, scope bits,
// letter case in Cyrillic and Latin, "ё" against "е", blanks, empty requests, a word split across items,
// a table cell, sections), reading parts at most once and not at all for the name alone, stopping;
// then a generated book searched with 200 random requests, compared with an independent python3 model
// of the rules (hits, their order, and in the book window their names, pictures and section paths).
#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "app/AppIcons.h"
#include "app/BookSearch.h"
#include "app/Visual.h"
#include "app/frmBook.h"
#include "app/frmMainMDI.h"
#include "app/frmSearch.h"
#include "dbengine/query/ABSDatabaseComponent.h"
#include "dbengine/query/ABSTable.h"
#include "platform/gui/QtString.h"
#include "richtext/model/RVTable.h"
#include "richtext/model/RVTableCellData.h"
#include "testing/JsonText.h"
#include "testing/OutsideTools.h"
#include "testing/RecipeFixture.h"
#include "testing/TempDir.h"
#include "tests/app/AppTestSupport.h"
#include "BookRowsSupport.h"

namespace brimlow {
namespace book_search_test {

using namespace brimlow::testing;

// One piece of a part: a text item, starting a new paragraph or continuing the last one, or the text
// of a table cell (the cells of a part form one table after its text).
struct Piece {
    // The text of one item or one cell. The model gets it as a string of its own, so a match has
    // to lie inside a single piece.
    String Text;
    // False continues the paragraph of the item before. It has no effect on the first item of a
    // part, which starts a paragraph either way, nor on a cell.
    bool NewPara = true;
    // Takes precedence over the other two flags: PartBytes keeps just the text of such a piece.
    bool InCell = false;
    bool IsLink = false; // a link with a string tag
};
using PartPieces = std::vector<Piece>;

// One row of the book. Type 0 is a section and 1 a recipe; ParentID 0 puts the item at the top
// level. Parts are in the order Descr, Struct, Cook, Comment, which both WriteItems and the
// model's scope bits (2 << k for part k) rely on.
struct Item {
    int32_t ID = 0, ParentID = 0;
    int Type = 1, Mark = 0;
    String Name;
    std::array<PartPieces, 4> Parts;
};

// Builds the stored form of a part by filling a document inside PartRVF. A part without pieces
// gives no bytes at all instead of an empty document, so the books also contain parts with nothing
// stored.
std::string PartBytes(TRVStyle& style, const PartPieces& part) {
    if (part.empty()) return {};
    return PartRVF(style, [&](TRVRootData& d) {
        std::vector<String> cells;
        for (const Piece& p : part) {
            // Cell texts are put aside, because the table can be sized only once their number is
            // known. A text item gets paragraph 0 when it starts a paragraph and -1 when it
            // continues one.
            if (p.InCell) cells.push_back(p.Text);
            else if (p.IsLink) d.AddNLTag(p.Text, 0, p.NewPara || d.ItemCount() == 0 ? 0 : -1, TRVTag::FromString(u"recipe:30"));
            else d.AddNL(p.Text, 0, p.NewPara || d.ItemCount() == 0 ? 0 : -1);
        }
        if (cells.empty()) return;
        // Two columns, with the row count rounded up: 3 cells give (3 + 1) / 2 = 2 rows, and the
        // last cell of the second row gets no text from here.
        const int cols = 2, rows = static_cast<int>((cells.size() + 1) / 2);
        auto table = std::make_unique<TRVTableItemInfo>(rows, cols, &d);
        for (size_t k = 0; k < cells.size(); ++k) {
            // Cells fill row by row: k = 2 goes to row 1, column 0.
            TRVTableCellData* cell = table->GetCells(static_cast<int>(k) / cols, static_cast<int>(k) % cols);
            cell->Clear();
            cell->AddNL(cells[k], 0, 0);
        }
        // The document takes ownership of the table, so it must be filled before this line.
        d.AddItemR({}, std::move(table));
    });
}

// Writes the items as Recipes rows (IDs as given; Level and SortCode in list order).
void WriteItems(TABSTable& t, const std::vector<Item>& items) {
    TRVStyle style;
    style.ResetTextStyles();
    style.ResetParaStyles();
    static const char16_t* fields[] = {u"Descr", u"Struct", u"Cook", u"Comment"};
    std::map<int32_t, int> level;
    int order = 0;
    for (const Item& it : items) {
        // A parent must stand before its children in the list. For a parent not seen yet, the map
        // would create an entry with level 0 and the child would silently get level 1, whatever
        // its real depth.
        level[it.ID] = it.ParentID ? level[it.ParentID] + 1 : 0;
        t.Append();
        t.FieldByName(u"ID")->SetAsInteger(it.ID);
        t.FieldByName(u"ParentID")->SetAsInteger(it.ParentID);
        t.FieldByName(u"ItemType")->SetAsInteger(it.Type);
        t.FieldByName(u"Mark")->SetAsInteger(it.Mark);
        t.FieldByName(u"Name")->SetAsString(it.Name);
        t.FieldByName(u"Level")->SetAsInteger(level[it.ID]);
        // SortCode follows the position in the list and not the ID, so the order of the rows and
        // the order of the IDs can differ.
        t.FieldByName(u"SortCode")->SetAsInteger(order++);
        // The cast is unchecked, so these four names must belong to blob fields. The index k ties
        // fields[k] to Parts[k].
        for (int k = 0; k < 4; ++k) static_cast<TBlobField*>(t.FieldByName(fields[k]))->SetAsBytes(PartBytes(style, it.Parts[k]));
        t.Post();
    }
}

// Gives the braces a definite type: each inner pair is one Piece, with the fields left out taking
// their defaults.
PartPieces Text(std::initializer_list<Piece> pieces) { return PartPieces(pieces); }

// The four part arguments go into Parts in field order: Descr, Struct, Cook, Comment. Those left
// out stay empty.
Item MakeItem(int32_t id, int32_t parent, int type, int mark, const char16_t* name, PartPieces d = {},
              PartPieces st = {}, PartPieces c = {}, PartPieces m = {}) {
    Item it;
    it.ID = id;
    it.ParentID = parent;
    it.Type = type;
    it.Mark = mark;
    it.Name = name;
    it.Parts = {std::move(d), std::move(st), std::move(c), std::move(m)};
    return it;
}

// The hand-made book. Rows are written in a different order from their IDs (results come by ID).
std::vector<Item> HandBook() {
    std::vector<Item> b;
    b.push_back(MakeItem(10, 0, 0, 0, u"Супы мука", Text({{u"мука и соль"}}))); // a section: never listed
    // "МУКА" and "соль" are separate items of one part, so this recipe answers a request for both
    // words but not the phrase "мука соль".
    b.push_back(MakeItem(30, 10, 1, 4, u"Борщ", Text({{u"Свекла, капуста"}}), Text({{u"МУКА пшеничная"}, {u"соль"}}),
                         Text({{u"Варить час"}})));
    // Both pieces of the second part are cells, so "Ёжик" can be found only by reading inside a
    // table.
    b.push_back(MakeItem(20, 10, 1, 2, u"Щи", Text({{u"Капуста кислая"}}), Text({{u"соль", true, true}, {u"Ёжик", true, true}}),
                         {}, Text({{u"подавать горячими"}})));
    // The second part reads "ежик мука" on screen, but "мука" is cut into "мук" and "а"; a search
    // for it must miss this recipe. The last part joins its words with a no-break space.
    b.push_back(MakeItem(40, 0, 1, 0, u"Flour cake", Text({{u"Sugar and FLOUR"}}),
                         Text({{u"ежик "}, {u"мук", false}, {u"а", false}}), {}, Text({{u"Salt\u00a0free"}})));
    // Here "мука соль" is one item, which makes this the one recipe that matches it as a phrase.
    // The first two parts are empty.
    b.push_back(MakeItem(50, 0, 1, 1, u"Ёлка", {}, {}, Text({{u"мука соль"}}), Text({{u"см. ссылку", true, false, true}})));
    return b;
}

// Keeps the order of the hits, so comparing the result with a list checks the order as well as the
// set.
std::vector<int32_t> IDs(const std::vector<TSearchHit>& hits) {
    std::vector<int32_t> ids;
    for (const TSearchHit& h : hits) ids.push_back(h.ID);
    return ids;
}

class BookSearchTest : public AppTest {
protected:
    // The base class is set up first. Rows is built on the tables of Book, so Book has to be open
    // before it.
    void SetUp() override {
        AppTest::SetUp();
        File = Temp.File("search.qbk");
        Book = std::make_unique<OpenBook>(File, u"SearchTestDB");
        Rows = std::make_unique<TBookRows>(*Book->Recipes, *Book->Settings);
        Style.ResetTextStyles();
        Style.ResetParaStyles();
    }
    // Undoes SetUp in reverse: Rows goes before the Book whose tables it was given, and both go
    // before the base class is torn down.
    void TearDown() override {
        Rows.reset();
        Book.reset();
        AppTest::TearDown();
    }
    // Makes a new TBookSearch for each request, so no state of an earlier search can influence the
    // result.
    std::vector<int32_t> Find(const String& text, uint16_t scope, TSearchType type) {
        TBookSearch search(*Rows, &Style);
        return IDs(search.Run({text, scope, type}));
    }

    // Holds the book file, and is declared first so that it is destroyed after the members below
    // it.
    TempDir Temp;
    String File;
    std::unique_ptr<OpenBook> Book;
    std::unique_ptr<TBookRows> Rows;
    // The style the searches are run with. It is separate from the one WriteItems writes with, but
    // reset in the same way.
    TRVStyle Style;
};

TEST_F(BookSearchTest, SplitsAtSpacesAndTabsOnly) {
    // Starts with a word in it to show that SplitSearchWords replaces the content of the list and
    // does not add to it.
    std::vector<String> words{u"old"};
    SplitSearchWords(u" \tмука  соль\t\tsalt\u00a0free ", words);
    EXPECT_EQ(words, (std::vector<String>{u"мука", u"соль", u"salt\u00a0free"}));
    // Text made of blanks alone gives an empty list, and the three words of the call before are
    // gone.
    SplitSearchWords(u" \t ", words);
    EXPECT_TRUE(words.empty());
    // The text looked for comes first and the name second. Letter case is ignored, "ё" and "е" are
    // different letters, and an empty text is contained in nothing.
    EXPECT_TRUE(NameContains(u"ЩИ", u"Кислые щи"));
    EXPECT_FALSE(NameContains(u"ё", u"Елка"));
    EXPECT_FALSE(NameContains(u"", u"Елка"));
}

TEST_F(BookSearchTest, TableOfRequests) {
    WriteItems(*Book->Recipes, HandBook());
    using enum TSearchType;
    // One row per rule, all run against the same hand-made book. Expected is in ID order, although
    // the book is written with 30 before 20.
    const struct {
        const char* Rule;
        const char16_t* Text;
        uint16_t Scope;
        TSearchType Type;
        std::vector<int32_t> Expected;
    } cases[] = {
        {"phrase in any letter case, sections never", u"мука", kScopeAll, stExactPhrase, {30, 50}},
        {"Latin case folds", u"flour", kScopeAll, stExactPhrase, {40}},
        {"name bit alone", u"flour", kScopeName, stExactPhrase, {40}},
        {"description bit alone", u"flour", kScopeDescr, stExactPhrase, {40}},
        {"a part outside the scope is not searched", u"flour", kScopeStruct | kScopeCook, stExactPhrase, {}},
        {"a phrase is one run of characters inside one item", u"мука соль", kScopeAll, stExactPhrase, {50}},
        {"all words anywhere in the scope", u"мука соль", kScopeAll, stAllWords, {30, 50}},
        {"any word", u"капуста salt", kScopeAll, stSomeWord, {20, 30, 40}},
        {"ё is not е", u"ёжик", kScopeAll, stExactPhrase, {20}},
        {"е is not ё", u"ежик", kScopeAll, stExactPhrase, {40}},
        {"ё in a name", u"ЁЛ", kScopeName, stExactPhrase, {50}},
        {"a table cell is searched", u"ёЖИК", kScopeStruct, stExactPhrase, {20}},
        {"a word split across items is not found", u"мука", kScopeStruct, stExactPhrase, {30}},
        {"a no-break space is not a blank", u"salt free", kScopeAll, stExactPhrase, {}},
        {"a no-break space matches itself", u"salt\u00a0free", kScopeComment, stExactPhrase, {40}},
        {"blanks only: all words lists every recipe", u" \t ", kScopeAll, stAllWords, {20, 30, 40, 50}},
        {"blanks only: any word lists none", u" \t ", kScopeAll, stSomeWord, {}},
        {"empty phrase occurs nowhere", u"", kScopeAll, stExactPhrase, {}},
        {"blanks as a phrase are searched as they are", u" ", kScopeName, stExactPhrase, {40}},
        {"tabs and runs of blanks separate once", u"\tcake\t\tflour ", kScopeName, stAllWords, {40}},
        {"no scope finds nothing", u"мука", 0, stExactPhrase, {}},
        {"a part with a link is read", u"ССЫЛ", kScopeComment, stExactPhrase, {50}},
    };
    // The rule is printed with a failure, and the remaining rows still run.
    for (const auto& c : cases) EXPECT_EQ(Find(c.Text, c.Scope, c.Type), c.Expected) << c.Rule;
}

TEST_F(BookSearchTest, PartsAreReadAtMostOnceAndNotForTheNameAlone) {
    WriteItems(*Book->Recipes, HandBook());
    // Four recipes, every word tested in every part: each part of each recipe read once.
    TBookSearch some(*Rows, &Style);
    // None of the four words occurs in the book, so no recipe can be settled early and each word
    // has to be tried in every part.
    EXPECT_TRUE(some.Run({u"x1 x2 x3 x4", kScopeAll, TSearchType::stSomeWord}).empty());
    // Reading the parts again for each word would give 4 * 4 * 4 = 64. The empty parts of a recipe
    // count too, while the section adds nothing; with it the number would be 20.
    EXPECT_EQ(some.PartsRead(), 4 * 4);
    TBookSearch nameOnly(*Rows, &Style);
    // "щи" is found in the name of 20 and "ё" in that of 50, with letter case ignored.
    EXPECT_EQ(IDs(nameOnly.Run({u"щи ё", kScopeName, TSearchType::stSomeWord})), (std::vector<int32_t>{20, 50}));
    EXPECT_EQ(nameOnly.PartsRead(), 0);
}

TEST_F(BookSearchTest, StoppingKeepsTheHitsFound) {
    WriteItems(*Book->Recipes, HandBook());
    TBookSearch search(*Rows, &Style);
    // Counts the calls of the callback, which comes once per row, the section included. It returns
    // true for rows 1 and 2 and false for row 3.
    int rows = 0;
    // Rows by ID: 10 (section), 20, 30, 40, 50; stopped after the third row.
    const auto hits = search.Run({u" ", kScopeAll, TSearchType::stAllWords}, [&](size_t) { return ++rows < 3; });
    // After the callback has returned false it is not called again.
    EXPECT_EQ(rows, 3);
    // The request has no words, so every recipe walked is a hit. Recipe 30, the row at which the
    // callback said stop, is still among them.
    EXPECT_EQ(IDs(hits), (std::vector<int32_t>{20, 30}));
}

// --- the generated book against the python3 model ---------------------------------------------------

constexpr const char* kModel = R"PY(
import json, re, sys

def up(s):
    # Per UTF-16 unit, keeping the length: only one-to-one mappings inside the BMP.
    out = []
    for c in s:
        u = c.upper()
        out.append(u if ord(c) < 0x10000 and len(u) == 1 and ord(u) < 0x10000 else c)
    return ''.join(out)

def contains(word, texts):
    if word == '':
        return False
    w = up(word)
    return any(w in up(t) for t in texts)

book = json.load(sys.stdin)
items = {it['id']: it for it in book['items']}

def section_path(it):
    names = []
    p = items.get(it['parent'])
    while p is not None:
        names.append(p['name'])
        p = items.get(p['parent'])
    return ' \\ '.join(reversed(names))

def match_word(it, scope, word):
    if scope & 1 and contains(word, [it['name']]):
        return True
    for k in range(4):
        if scope & (2 << k) and contains(word, it['parts'][k]):
            return True
    return False

out = []
for req in book['requests']:
    text, scope, kind = req['text'], req['scope'], req['type']
    words = [w for w in re.split('[ \t]+', text) if w]
    hits = []
    for it in sorted(book['items'], key=lambda i: i['id']):
        if it['type'] != 1:
            continue
        if kind == 0:
            ok = match_word(it, scope, text)
        elif kind == 1:
            ok = all(match_word(it, scope, w) for w in words)
        else:
            ok = any(match_word(it, scope, w) for w in words)
        if ok:
            hits.append([it['id'], it['name'], it['mark'], section_path(it)])
    out.append(hits)
json.dump(out, sys.stdout, ensure_ascii=False)
)PY";

// Chosen to collide: the same word in several letter cases, words that differ in "ё" and "е", and
// two entries without letters, for which case does not matter.
const char16_t* const kWords[] = {u"мука", u"Мука", u"МУКА", u"ёжик", u"Ежик", u"ЕЖИК", u"соль", u"Salt", u"salt",
                                  u"SALT", u"flour", u"Flour", u"сахар", u"Sugar", u"молоко", u"Milk", u"яйцо",
                                  u"egg", u"масло", u"Oil", u"сыр", u"cheese", u"Ёлка", u"елка", u"12", u"5%"};

// A generated book together with the requests to run on it. The index of a request is also the
// index of its hits in the result of RunModel.
struct RandomBook {
    std::vector<Item> Items;
    std::vector<TSearchRequest> Requests;
};

// Joins count random words with single spaces. Words may repeat, and a count of 0 gives an empty
// string.
String Words(std::mt19937& rng, int count) {
    String s;
    for (int i = 0; i < count; ++i) {
        if (i) s += u" ";
        s += kWords[rng() % std::size(kWords)];
    }
    return s;
}

// The same seed gives the same book and requests on each run, since std::mt19937 has a fixed
// sequence and no library distribution is used. Adding, removing or moving a draw changes
// everything generated after it.
RandomBook MakeRandomBook(uint32_t seed) {
    std::mt19937 rng(seed);
    RandomBook b;
    std::vector<int32_t> sections;
    for (int i = 0; i < 70; ++i) {
        Item it;
        // 37 and 70 have no common factor, so i * 37 % 70 takes each value from 0 to 69 once. The
        // slots are 1009 apart and the random part is below 1000, so they never overlap. For
        // example, i = 1 starts from 1000 + 37 * 1009 = 38333 and i = 2 from 1000 + 4 * 1009 =
        // 5036.
        it.ID = 1000 + (i * 37 % 70) * 1009 + static_cast<int32_t>(rng() % 1000); // unique, not in row order
        it.Type = sections.empty() || rng() % 4 != 0 ? 1 : 0;
        // The first three items are made sections whatever was drawn, so the later ones have
        // parents to choose from. Of the rest about one in four is a section.
        if (i < 3) it.Type = 0;
        // About one item in five stays at the top level. The others go under a section made
        // earlier, so a parent precedes its children, as WriteItems needs, and no chain of parents
        // can loop, which would keep the model's section_path from ending.
        it.ParentID = sections.empty() || rng() % 5 == 0 ? 0 : sections[rng() % sections.size()];
        it.Mark = static_cast<int>(rng() % 5);
        it.Name = Words(rng, 1 + static_cast<int>(rng() % 3));
        for (PartPieces& p : it.Parts) {
            // From 0 to 3 pieces, so about a quarter of the parts are empty.
            const int n = static_cast<int>(rng() % 4);
            for (int k = 0; k < n; ++k) {
                // A piece may be drawn as both a cell and a link; it is then written as a plain
                // cell.
                Piece piece{Words(rng, 1 + static_cast<int>(rng() % 3)), rng() % 3 != 0, rng() % 5 == 0, rng() % 7 == 0};
                // Sometimes a word cut in two items of one paragraph.
                if (!piece.InCell && rng() % 6 == 0 && piece.Text.size() > 2) {
                    // The cut lies between 1 and size - 1, so neither half is empty: a text of 4
                    // characters is cut after 1, 2 or 3. The second half continues the paragraph
                    // and is never a link. The model gets the halves as two strings and cannot
                    // match across the cut either.
                    const size_t cut = 1 + rng() % (piece.Text.size() - 1);
                    p.push_back({piece.Text.substr(0, cut), piece.NewPara, false, piece.IsLink});
                    p.push_back({piece.Text.substr(cut), false, false, false});
                } else {
                    p.push_back(piece);
                }
            }
        }
        // Done after the parent was drawn, so a section cannot become its own parent.
        if (it.Type == 0) sections.push_back(it.ID);
        b.Items.push_back(std::move(it));
    }
    for (int r = 0; r < 200; ++r) {
        TSearchRequest q;
        String text;
        // From 0 to 3 words; with 0 the request text is empty.
        const int n = static_cast<int>(rng() % 4);
        for (int k = 0; k < n; ++k) {
            String w = kWords[rng() % std::size(kWords)];
            // Two characters from the start or from the second one: "мука" becomes "му" or "ук".
            // Words of two characters, such as "12", stay whole.
            if (rng() % 3 == 0 && w.size() > 2) w = w.substr(rng() % 2, 2); // a piece of a word
            static const char16_t* const blanks[] = {u" ", u"  ", u"\t", u" \t "};
            // Later words always get a blank before them, the first one in about a quarter of the
            // cases. As a phrase, such a text is searched with its tabs and double spaces as they
            // are.
            text += (k || rng() % 4 == 0 ? blanks[rng() % 4] : u"") + w;
        }
        q.Text = text;
        // 0 to 31 covers every combination of the five scope bits, the name and the four parts,
        // including no scope at all.
        q.Scope = static_cast<uint16_t>(rng() % 32);
        if (rng() % 3 == 0) q.Scope = kScopeAll;
        // The model reads the number as 0 for the phrase, 1 for all words and 2 for any word, so
        // the enum values must keep this order.
        q.Type = static_cast<TSearchType>(rng() % 3);
        b.Requests.push_back(q);
    }
    return b;
}

// Writes the book and its requests as the JSON object the model reads from its standard input.
// Strings go through JsonString, which matters for the tabs in the request texts.
std::string ModelInput(const RandomBook& b) {
    std::string j = "{\"items\":[";
    for (size_t i = 0; i < b.Items.size(); ++i) {
        const Item& it = b.Items[i];
        // The std::string in the middle is needed: without it, two character pointers would be
        // added.
        j += (i ? "," : "") + std::string("{\"id\":") + std::to_string(it.ID) + ",\"parent\":" + std::to_string(it.ParentID) +
             ",\"type\":" + std::to_string(it.Type) + ",\"mark\":" + std::to_string(it.Mark) +
             ",\"name\":" + JsonString(Utf16ToUtf8(it.Name)) + ",\"parts\":[";
        for (int k = 0; k < 4; ++k) {
            j += k ? ",[" : "[";
            // Just the text of a piece is passed on. Whether it is a cell, a link or a new
            // paragraph is left out, because it must make no difference to the hits.
            for (size_t p = 0; p < it.Parts[k].size(); ++p)
                j += (p ? "," : "") + JsonString(Utf16ToUtf8(it.Parts[k][p].Text));
            j += "]";
        }
        j += "]}";
    }
    j += "],\"requests\":[";
    for (size_t r = 0; r < b.Requests.size(); ++r) {
        const TSearchRequest& q = b.Requests[r];
        j += (r ? "," : "") + std::string("{\"text\":") + JsonString(Utf16ToUtf8(q.Text)) +
             ",\"scope\":" + std::to_string(q.Scope) + ",\"type\":" + std::to_string(static_cast<int>(q.Type)) + "}";
    }
    return j + "]}";
}

struct ModelHit {
    int32_t ID;
    QString Name;
    int Mark;
    QString Section;
};

// Runs the model once for the whole book and returns one list of hits per request, in request
// order. On failure the result is too short, so callers must compare its size with the number of
// requests before indexing it.
std::vector<std::vector<ModelHit>> RunModel(const RandomBook& b) {
    const auto out = RunOutsideTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kModel)},
                                    QByteArray::fromStdString(ModelInput(b)));
    std::vector<std::vector<ModelHit>> result;
    if (!out) return result;
    // The model prints [[[id, "name", mark, "section"], ...], ...].
    const QJsonArray requests = QJsonDocument::fromJson(*out).array();
    // Output that is not valid JSON gives an empty array here, and so an empty result, just as
    // when the tool could not be run.
    for (const QJsonValue& r : requests) {
        std::vector<ModelHit> hits;
        for (const QJsonValue& h : r.toArray()) {
            const QJsonArray a = h.toArray();
            hits.push_back({a[0].toInt(), a[1].toString(), a[2].toInt(), a[3].toString()});
        }
        result.push_back(std::move(hits));
    }
    return result;
}

TEST_F(BookSearchTest, RandomRequestsAgreeWithTheModel) {
    const RandomBook b = MakeRandomBook(31);
    const auto expected = RunModel(b);
    // Has to stop the test, since expected[r] is read below without a check.
    ASSERT_EQ(expected.size(), b.Requests.size()) << "python3 model failed";
    WriteItems(*Book->Recipes, b.Items);
    // Counts the requests with at least one hit. More than 200 / 4 = 50 are required, so that
    // agreement on empty lists alone cannot pass the test.
    size_t nonEmpty = 0;
    for (size_t r = 0; r < b.Requests.size(); ++r) {
        const TSearchRequest& q = b.Requests[r];
        std::vector<int32_t> want;
        for (const ModelHit& h : expected[r]) want.push_back(h.ID);
        nonEmpty += !want.empty();
        EXPECT_EQ(Find(q.Text, q.Scope, q.Type), want)
            << "request " << r << ": \"" << Utf16ToUtf8(q.Text) << "\" scope " << q.Scope << " type " << static_cast<int>(q.Type);
    }
    // The requests are not all trivially empty.
    EXPECT_GT(nonEmpty, b.Requests.size() / 4);
}

// --- the book window --------------------------------------------------------------------------------

class BookSearchWindowTest : public AppTest {
protected:
    // The window is really shown, at a fixed size, because the tests check visibility, focus,
    // column widths and painted pixels.
    void SetUp() override {
        AppTest::SetUp();
        Main = std::make_unique<TBrimlowMainForm>();
        Main->resize(1200, 800);
        Main->show();
    }
    void TearDown() override {
        Main.reset();
        AppTest::TearDown();
    }
    // Writes the items to a new file and loads it into the main window. The result may be null or
    // a form without a book, so callers assert both before they use it.
    TBookForm* Open(const std::vector<Item>& items) {
        File = Temp.File("window.qbk");
        {
            // The block ends the life of this book before LoadFile opens the same file.
            OpenBook book(File, u"SearchWriteDB");
            WriteItems(*book.Recipes, items);
        }
        Main->LoadFile(File);
        TBookForm* form = Main->ActiveBookForm();
        if (form) form->TreeView->expandAll();
        // Lets pending layout and paint events run before a test looks at the form.
        QApplication::processEvents();
        return form;
    }
    TempDir Temp;
    String File;
    std::unique_ptr<TBrimlowMainForm> Main;
};

// QIcon has no comparison by content, so icons are compared as images drawn at the same size.
QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

TEST_F(BookSearchWindowTest, ResultsListMatchesTheModelForRandomRequests) {
    const RandomBook b = MakeRandomBook(77);
    const auto expected = RunModel(b);
    ASSERT_EQ(expected.size(), b.Requests.size()) << "python3 model failed";
    TBookForm* form = Open(b.Items);
    ASSERT_TRUE(form && form->HasBook());
    const int searchTab = form->PageControl->indexOf(form->TabSearch);
    // The expected state of the results tab: hidden until the first request with hits, visible
    // from then on, even after a request that finds nothing.
    bool tabVisible = false;
    for (size_t r = 0; r < b.Requests.size(); ++r) {
        // Taken before each search, so that just the messages of this request are counted: one if
        // nothing is found, none otherwise.
        const size_t messages = Dialogs.Messages.size();
        form->Search(b.Requests[r]);
        const auto& want = expected[r];
        // Stops the test on a mismatch, because the loop below would otherwise use rows that do
        // not exist.
        ASSERT_EQ(form->SearchResults->topLevelItemCount(), static_cast<int>(want.size())) << "request " << r;
        for (size_t k = 0; k < want.size(); ++k) {
            QTreeWidgetItem* item = form->SearchResults->topLevelItem(static_cast<int>(k));
            EXPECT_EQ(TBookForm::SearchResultID(item), want[k].ID);
            EXPECT_EQ(item->text(0), want[k].Name);
            EXPECT_EQ(item->text(1), want[k].Section);
            // Marks run from 0 to 4 in the generated book, so the images compared are 2 to 6.
            EXPECT_EQ(IconImage(item->icon(0)), IconImage(TreeImage(want[k].Mark + 2))) << want[k].ID;
        }
        if (want.empty()) {
            // Nothing found: said so; the results tab keeps its visibility.
            ASSERT_EQ(Dialogs.Messages.size(), messages + 1);
            EXPECT_EQ(Dialogs.Messages.back().Text, u"Ничего не найдено по вашему запросу");
            EXPECT_EQ(form->PageControl->isTabVisible(searchTab), tabVisible);
        } else {
            EXPECT_EQ(Dialogs.Messages.size(), messages);
            EXPECT_TRUE(form->PageControl->isTabVisible(searchTab));
            EXPECT_EQ(form->PageControl->currentWidget(), form->TabSearch);
            tabVisible = true;
        }
    }
}

// A search that finds nothing after one that found something: while its message is up, the results page
// already shows the empty list and a count of 0 (the list paints what it holds, not the last hits).
TEST_F(BookSearchWindowTest, ASearchThatFindsNothingClearsTheLastHitsBeforeItsMessage) {
    TBookForm* form = Open(HandBook());
    ASSERT_TRUE(form && form->HasBook());
    form->Search(TSearchRequest{u"мука", kScopeAll, TSearchType::stExactPhrase});
    // Without hits from the first search there would be nothing to clear, and the test would prove
    // nothing.
    ASSERT_GT(form->SearchResults->topLevelItemCount(), 0);
    // Set inside the callback. If the message never came, the checks in there would not run and
    // the test would pass without them.
    bool seen = false;
    Dialogs.OnMessage = [&](const THeadlessDialogs::TMessage& m) {
        if (m.Text != u"Ничего не найдено по вашему запросу") return;
        seen = true;
        EXPECT_EQ(form->SearchResults->topLevelItemCount(), 0);
        EXPECT_TRUE(form->SearchResults->updatesEnabled()) << "the list still shows the earlier hits";
        EXPECT_EQ(form->SearchCount->text(), QStringLiteral("Найдено рецептов: 0"));
    };
    form->Search(TSearchRequest{u"нет такого", kScopeAll, TSearchType::stExactPhrase});
    // The callback refers to local variables of this test, so it is removed before they go out of
    // scope.
    Dialogs.OnMessage = nullptr;
    EXPECT_TRUE(seen);
}

TEST_F(BookSearchWindowTest, OpeningResultsStoppingAndHiding) {
    TBookForm* form = Open(HandBook());
    ASSERT_TRUE(form && form->HasBook());
    // The dialog's request through the main window's command.
    Dialogs.Scripts.push_back({QStringLiteral("SearchForm"),
                               {{QStringLiteral("SearchTextEdit"), QStringLiteral("мука")},
                                {QStringLiteral("SearchTypeCombo"), 0}},
                               {}});
    // Brings the enabled state of the actions up to date before it is checked.
    Main->UpdateActions();
    ASSERT_TRUE(Main->Action("actSearchRecipes")->isEnabled());
    Main->Action("actSearchRecipes")->trigger();
    // The hits are 30 and 50, in ID order; the first lies in the section "Супы мука".
    ASSERT_EQ(form->SearchResults->topLevelItemCount(), 2);
    EXPECT_EQ(form->SearchResults->topLevelItem(0)->text(1), QStringLiteral("Супы мука"));
    // Opening a result selects its node and shows the view page.
    form->SearchResults->setCurrentItem(form->SearchResults->topLevelItem(1));
    form->SearchResultsDblClick();
    ASSERT_NE(form->Selected(), nullptr);
    EXPECT_EQ(form->Selected()->Data()->ID, 50);
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabView);
    // A result whose item was deleted since selects nothing.
    form->TreeView->setCurrentItem(form->FindNodeByID(30));
    // Queued before DeleteCurrent, so the answer is ready when the deletion asks for confirmation.
    Dialogs.Answers.push_back(true);
    form->DeleteCurrent();
    ASSERT_EQ(form->FindNodeByID(30), nullptr);
    // Sets a known selection first: opening the result for the deleted 30 must leave 20 selected.
    form->TreeView->setCurrentItem(form->FindNodeByID(20));
    form->SearchResults->setCurrentItem(form->SearchResults->topLevelItem(0));
    form->SearchResultsDblClick();
    EXPECT_EQ(form->Selected()->Data()->ID, 20);

    // Stop pressed while the fourth row is walked: the hits of the rows before stay and are shown.
    QTimer stopper;
    // An interval of 0 fires whenever events are processed. Search does not return until the walk
    // is over, so the timer can act only while the walk itself lets events through.
    stopper.setInterval(0);
    // Can only change to false. It would also stay true if the timer never fired, but then 50
    // would appear in the list checked below.
    bool lockedDuringWalk = true;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // The timer also fires while there is no progress window.
        if (!Visual) return;
        // The walk holds the tree's selection and the edit page.
        lockedDuringWalk = lockedDuringWalk && !form->TreeView->isEnabled() && !form->TabEdit->isEnabled() && form->Busy();
        if (Visual->Progress->value() >= 3) Visual->btnStop->click();
    });
    stopper.start();
    form->Search(TSearchRequest{u" ", kScopeAll, TSearchType::stAllWords});
    stopper.stop();
    EXPECT_TRUE(lockedDuringWalk);
    EXPECT_TRUE(form->TreeView->isEnabled() && form->TabEdit->isEnabled());
    std::vector<int32_t> listed;
    for (int i = 0; i < form->SearchResults->topLevelItemCount(); ++i)
        listed.push_back(TBookForm::SearchResultID(form->SearchResults->topLevelItem(i)));
    // After the deletion the rows are 10, 20, 40 and 50. The section is not listed, and 50 is the
    // fourth row, at which the search was stopped.
    EXPECT_EQ(listed, (std::vector<int32_t>{20, 40}));
    EXPECT_FALSE(form->Busy());

    // Enter on the list opens the selected result.
    form->PageControl->setCurrentWidget(form->TabSearch);
    form->SearchResults->setCurrentItem(form->SearchResults->topLevelItem(1));
    QTest::keyClick(form->SearchResults, Qt::Key_Return);
    EXPECT_EQ(form->Selected()->Data()->ID, 40);
    EXPECT_EQ(form->PageControl->currentWidget(), form->TabView);

    // Hiding the page through the page control's menu (its item shows only while the page is shown); a
    // search that finds nothing leaves it hidden and the list empty.
    QTest::mouseClick(form->PageControl->tabBar(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form->btnHideSearch->isVisible());
    // Closes the menu opened by the right click; the action is then triggered directly.
    form->PopupMenu1->hide();
    form->btnHideSearch->trigger();
    EXPECT_FALSE(form->PageControl->isTabVisible(form->PageControl->indexOf(form->TabSearch)));
    form->Search(TSearchRequest{u"нет такого", kScopeAll, TSearchType::stExactPhrase});
    EXPECT_EQ(form->SearchResults->topLevelItemCount(), 0);
    EXPECT_FALSE(form->PageControl->isTabVisible(form->PageControl->indexOf(form->TabSearch)));
}

// The contrast of the text in a row of the image against the row's background (the WCAG ratio between
// the commonest colour and the one farthest from it in luminance).
double RowContrast(const QImage& image, const QRect& row) {
    // Turns a colour into its relative luminance, 0 for black and 1 for white: the channels are
    // made linear first and then weighted, green most.
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    std::map<QRgb, int> counts;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    // Takes the commonest colour as the background, since letters cover less of a row than the
    // space around them. On a tie the smaller colour value wins, as the map is sorted and the
    // comparison is strict.
    for (const auto& [c, n] : counts)
        if (n > most) most = n, background = c;
    const double lb = luminance(background);
    // 1 is the ratio of a colour to itself, so a row painted in a single colour fails the tests.
    double best = 1;
    for (const auto& [c, n] : counts) {
        const double l = luminance(c);
        // The lighter colour is always on top of the fraction, so light text on dark works as
        // well. Black on white gives 1.05 / 0.05 = 21, the grey 0x777777 on white about 4.48.
        // Taking the largest ratio keeps the blended pixels at the edges of letters from lowering
        // the result.
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

TEST_F(BookSearchWindowTest, ResultsShowTheirCountWholeNamesAndAReadableSelection) {
    const char16_t* longName = u"Суп из свежей капусты с копчёными рёбрышками";
    TBookForm* form = Open({MakeItem(1, 0, 0, 0, u"Супы"), MakeItem(2, 1, 1, 3, longName),
                            MakeItem(3, 1, 1, 0, u"Суп гороховый")});
    ASSERT_TRUE(form && form->HasBook());
    // The section "Супы" also contains the text but is not listed, which leaves two hits.
    form->Search(TSearchRequest{u"суп", kScopeName, TSearchType::stExactPhrase});
    ASSERT_EQ(form->SearchResults->topLevelItemCount(), 2);
    EXPECT_EQ(form->SearchCount->text(), QStringLiteral("Найдено рецептов: 2"));
    QApplication::processEvents();
    // The long name fits its column.
    const QTreeWidgetItem* item = form->SearchResults->topLevelItem(0);
    ASSERT_EQ(item->text(0), ToQString(longName));
    // A lower bound for the column: the width of the text in the list's font plus the icon,
    // without margins.
    const int needed = form->SearchResults->fontMetrics().horizontalAdvance(item->text(0)) +
                       form->SearchResults->iconSize().width();
    EXPECT_GE(form->SearchResults->columnWidth(0), needed);
    // The selected row's text stands out from its background, with the list focused or not.
    form->SearchResults->setCurrentItem(form->SearchResults->topLevelItem(0));
    // In viewport coordinates, matching the grabbed image. The outermost pixels are left out, so
    // that a frame drawn there does not count as text.
    const QRect row = form->SearchResults->visualItemRect(form->SearchResults->topLevelItem(0)).adjusted(1, 1, -2, -2);
    form->SearchResults->setFocus();
    EXPECT_GE(RowContrast(form->SearchResults->viewport()->grab().toImage(), row), 4.5) << "focused";
    form->TreeView->setFocus();
    EXPECT_GE(RowContrast(form->SearchResults->viewport()->grab().toImage(), row), 4.5) << "not focused";
    // Another window is activated so that the list is painted as part of an inactive one, the
    // third state in which the selection must stay readable.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    EXPECT_GE(RowContrast(form->SearchResults->viewport()->grab().toImage(), row), 4.5) << "window inactive";
}

} // namespace book_search_test
} // namespace brimlow

// Filters in the system's text form: operators, precedence, logical and blank
// fields, prefix and case-insensitive matches, hostile values, and errors.

#include "fixture.h"

#include <string>
#include <vector>

namespace {

using db::Args;
using db::Error;
using dbtest::ObjectRow;

// One table-driven case: the filter text, the values its %d and %s placeholders take in order, and
// the Object ids it must pick, listed ascending by Id.
struct FilterCase {
    std::string filter;
    Args args;
    std::vector<int> expected;
};

// Every test here runs against the seven Object rows of dbtest::objectRows, created afresh in a
// scratch directory of its own, so each expected id list can be checked by hand against that
// table.
class FilterTest : public dbtest::TempTables {
protected:
    void SetUp() override
    {
        // The base call must come first: it makes the scratch directories and registers the
        // Tivel_Work alias that createObject writes into.
        TempTables::SetUp();
        createObject("Tivel_Work");
    }

    // Ids matched by a filter set on an open cursor; the same filter given
    // before open() must pick the same rows.
    std::vector<int> match(const std::string& filter, const Args& args, bool caseInsensitive = false)
    {
        // This cursor is opened unfiltered and only then given the filter, so it tests refiltering
        // an open cursor.
        db::Table open(session, "Tivel_Work", "Object");
        open.setCaseInsensitive(caseInsensitive);
        open.open();
        open.setFilter(filter, args);
        std::vector<int> ids = dbtest::idsOf(open);

        // The second cursor gets the same settings in the other order, with setFilter before open.
        db::Table later(session, "Tivel_Work", "Object");
        later.setCaseInsensitive(caseInsensitive);
        later.setFilter(filter, args);
        later.open();
        // A mismatch is only reported here; the ids of the first cursor are still returned, so the
        // caller's own expectation runs as well.
        EXPECT_EQ(dbtest::idsOf(later), ids) << "filter given before open: " << filter;
        return ids;
    }

    void expectCases(const std::vector<FilterCase>& cases, bool caseInsensitive)
    {
        // Each case runs under a SCOPED_TRACE of its filter text so that a failed EXPECT_EQ names
        // the case; one case-sensitivity setting serves the whole list.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.filter);
            EXPECT_EQ(match(c.filter, c.args, caseInsensitive), c.expected);
        }
    }
};

TEST_F(FilterTest, ComparisonsAndNegativeNumbers)
{
    // Trace of the first case: Panel 0 holds rows 2, 3 and 7, and Card 2 narrows that to 2 and 7.
    // The unspaced 'Type<-1' must read as less than minus one, and '-%d' with 5 puts the sign
    // before the substituted value to give -5; both pick row 5 alone.
    expectCases({
                    {"Panel = %d and Card = %d", {0, 2}, {2, 7}},
                    {"Panel = %d and Card = %d", {1, 3}, {1, 5}},
                    {"(Type = 100) or (Type = 101)", {}, {1, 2, 3, 7}},
                    {"Type <> 100", {}, {2, 4, 5, 6, 7}},
                    {"Type < 100", {}, {5, 6}},
                    {"Type <= 100", {}, {1, 3, 5, 6}},
                    {"Type > 100", {}, {2, 4, 7}},
                    {"Type >= 102", {}, {4}},
                    {"Type = -5", {}, {5}},
                    {"Type<-1", {}, {5}},
                    {"Type > %d", {-1}, {1, 2, 3, 4, 6, 7}},
                    {"Type = %d", {-5}, {5}},
                    {"Type = -%d", {5}, {5}},
                    // A constant on the left turns the comparison round.
                    {"-5 = Type", {}, {5}},
                    {"100 < Type", {}, {2, 4, 7}},
                    {"101 >= Type", {}, {1, 2, 3, 5, 6, 7}},
                    {"Panel <> 0 and Type > 0", {}, {1, 4}},
                },
                false);
}

TEST_F(FilterTest, AndBindsTighterThanOrAndParenthesesOverride)
{
    // Worked case: 'Panel = 1 and (Card = 1 or Type = -5)' starts from rows 1, 4 and 5 for Panel
    // 1, keeps row 4 for Card 1 and row 5 for Type -5, giving {4, 5}. A double not cancels out,
    // leaving only row 6, the one Panel 2 row.
    expectCases({
                    // Read left to right these would give {2, 7}.
                    {"Panel = 2 or Panel = 0 and Card = 2", {}, {2, 6, 7}},
                    {"(Panel = 2 or Panel = 0) and Card = 2", {}, {2, 7}},
                    // Read right to left this would give {2, 7}.
                    {"Panel = 0 and Card = 2 or Panel = 2", {}, {2, 6, 7}},
                    {"Panel = 0 and (Card = 2 or Panel = 2)", {}, {2, 7}},
                    {"Panel = 1 and (Card = 1 or Type = -5)", {}, {4, 5}},
                    {"((Panel = 1))", {}, {1, 4, 5}},
                    {"not Panel = 0", {}, {1, 4, 5, 6}},
                    {"not (Panel = 0 or Panel = 1)", {}, {6}},
                    // not applies to the comparison only, not to the whole and.
                    {"not Panel = 0 and Card = 1", {}, {4, 6}},
                    {"not (Panel = 0 and Card = 1)", {}, {1, 2, 4, 5, 6, 7}},
                    {"not not Panel = 2", {}, {6}},
                },
                false);
}

TEST_F(FilterTest, NamesBracketsQuotesAndCase)
{
    // Field names may be bare, bracketed, single or double quoted, prefixed with the table name,
    // or in any letter case, and keywords such as AND are case-free too. A quoted name on the left
    // of the operator names the field, so ''Type' = 101' picks rows 2 and 7 by their Type.
    expectCases({
                    {"[DeviceType] = '%s'", {"Smoke"}, {1, 4, 7}},
                    {"[DeviceType] = 'MCP' or [Type] = 0", {}, {3, 6}},
                    {"'Type' = 101", {}, {2, 7}},
                    {"\"Type\" = 101", {}, {2, 7}},
                    {"Object.Panel = 2", {}, {6}},
                    {"panel = 2", {}, {6}},
                    {"PANEL=0 AND card=1", {}, {3}},
                    // A %s outside quotes names a field.
                    {"%s = %d", {"Card", 3}, {1, 5}},
                },
                false);
}

TEST_F(FilterTest, LogicalFieldsReadBlankAsFalse)
{
    // A blank logical cell counts as False: rows 3, 5 and 7 have no IsPseudo value, yet they join
    // the F rows 2 and 6 in every False test, and the negated forms give the same sets. The
    // literal 'false' is accepted in lower case.
    expectCases({
                    {"IsPseudo = 'True'", {}, {1, 4}},
                    {"IsPseudo = 'False'", {}, {2, 3, 5, 6, 7}},
                    {"IsPseudo <> 'True'", {}, {2, 3, 5, 6, 7}},
                    {"IsPseudo <> 'False'", {}, {1, 4}},
                    {"IsPseudo = 'false' and Panel = 0", {}, {2, 3, 7}},
                    {"not IsPseudo = 'True'", {}, {2, 3, 5, 6, 7}},
                },
                false);
}

TEST_F(FilterTest, BlankTextIsNull)
{
    // Text order here is byte order with blanks first: 'Text1 < 'B'' takes blank row 3 plus
    // 'ALPHA' and 'Alpha*', while 'Beta' is longer than 'B'. Lowercase sorts after uppercase,
    // which is why 'Text1 >= 'a'' takes only rows 2 and 6. An empty string passed through %s
    // behaves like the literal ''.
    expectCases({
                    {"Text1 = ''", {}, {3}},
                    {"Text1 = '%s'", {""}, {3}},
                    {"Text2 = ''", {}, {2, 6, 7}},
                    {"Text2 <> ''", {}, {1, 3, 4, 5}},
                    {"[DeviceType] = ''", {}, {5}},
                    {"Text1 > ''", {}, {1, 2, 4, 5, 6, 7}},
                    // A blank is unequal to any text and sorts before all of it.
                    {"Text1 <> 'Beta'", {}, {1, 2, 3, 4, 6, 7}},
                    {"Text1 < 'B'", {}, {3, 4, 7}},
                    {"Text1 >= 'a'", {}, {2, 6}},
                },
                false);
}

// A blank must behave the same under not as it does under the direct test.
TEST_F(FilterTest, NotOfATextTestKeepsBlankRows)
{
    // Each pair must pick the same ids; for example the negated Beta test must keep blank row 3
    // just as 'Text1 <> 'Beta'' does, giving {1, 2, 3, 4, 6, 7}.
    const std::vector<std::pair<std::string, std::string>> same = {
        {"not (Text1 = 'Beta')", "Text1 <> 'Beta'"},
        {"not (Text1 = 'Zone*')", "Text1 <> 'Zone*'"},
        {"not (Text1 > 'B')", "Text1 <= 'B'"},
        {"not (Text2 = 'South')", "Text2 <> 'South'"},
    };
    for (const auto& [negated, direct] : same) {
        SCOPED_TRACE(negated);
        // Both sides go through match, so each is also checked with the filter given before open.
        EXPECT_EQ(match(negated, {}), match(direct, {}));
    }
}

TEST_F(FilterTest, PrefixMatchOnlyFromTheFormat)
{
    // Only a * written at the end of the quoted literal in the filter text makes a prefix test,
    // and that test is case-sensitive: 'AL*' takes row 7's 'ALPHA' but not row 4's 'Alpha*'. A
    // quote inside an argument needs no escaping, so the prefix x' finds row 6.
    expectCases({
                    {"(Text1 = '%s*' or Text2 = '%s*')", {"Zone", "Zone"}, {1, 3}},
                    {"Text1 = 'AL*'", {}, {7}},
                    {"Text1 = 'Al*'", {}, {4}},
                    {"Text1 = 'zone*'", {}, {2}},
                    {"Text1 = 'alpha'", {}, {}},
                    {"Text2 = 'Zone A*' and Panel = 0", {}, {3}},
                    {"Text1 <> 'Zone*'", {}, {2, 3, 4, 5, 6, 7}},
                    // A * inside the argument is a plain character.
                    {"Text1 = '%s'", {"A*"}, {}},
                    {"Text1 = '%s'", {"Alpha*"}, {4}},
                    {"Text1 = '%s*'", {"A*"}, {}},
                    {"Text1 = '%s*'", {"Alpha*"}, {4}},
                    // Nor are % and _ wildcards.
                    {"Text1 = '%s*'", {"%"}, {}},
                    {"Text1 = '%s*'", {"_"}, {}},
                    {"Text1 = '%s*'", {"x'"}, {6}},
                },
                false);
}

TEST_F(FilterTest, CaseInsensitiveTextTests)
{
    // With case-insensitive matching, equality, prefix and order tests all fold case: 'alpha' now
    // equals row 7's 'ALPHA' but still not row 4's 'Alpha*', and '<> 'zone*'' drops rows 1 and 2.
    // A * inside an argument stays a plain character, so only 'Alpha*' begins with alpha*.
    expectCases({
                    {"Text1 = 'alpha'", {}, {7}},
                    {"Text1 = 'alpha*'", {}, {4, 7}},
                    {"(Text1 = '%s*' or Text2 = '%s*')", {"ZONE", "zone"}, {1, 2, 3}},
                    {"[DeviceType] = 'SMOKE'", {}, {1, 4, 7}},
                    {"Text2 = 'ALPHA WING'", {}, {5}},
                    {"Text1 <> 'ALPHA'", {}, {1, 2, 3, 4, 5, 6}},
                    {"Text1 <> 'zone*'", {}, {3, 4, 5, 6, 7}},
                    // Byte order would also take "Zone Alpha" and "Beta".
                    {"Text1 < 'b'", {}, {3, 4, 7}},
                    {"Text1 = '%s'", {"a*"}, {}},
                    {"Text1 = '%s*'", {"alpha*"}, {4}},
                },
                true);
}

TEST_F(FilterTest, CaseInsensitiveCanBeSwitchedOnAnOpenCursor)
{
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    // The filter is set once; switching the case mode alone must refilter the open cursor, going
    // from no rows to 4 and 7 and back to none.
    t.filter("Text1 = '%s*'", "alpha");
    EXPECT_EQ(dbtest::idsOf(t), std::vector<int>{});
    t.setCaseInsensitive(true);
    EXPECT_EQ(dbtest::idsOf(t), (std::vector<int>{4, 7}));
    t.setCaseInsensitive(false);
    EXPECT_EQ(dbtest::idsOf(t), std::vector<int>{});
}

const std::vector<std::string>& hostileTexts()
{
    // Built on the first call and reused. The values mix quote characters, comment and statement
    // markers, filter keywords, placeholder and wildcard characters, and field-name quoting; each
    // must be compared as plain text.
    static const std::vector<std::string> texts = {
        "x' or '1'='1", // also the Text1 of row 6
        "' or ''='",
        "abc') or ('1'='1",
        "') or 1=1 --",
        "Zone Alpha' --",
        "Beta' or Text1 <> '",
        "a; delete from Object",
        "--",
        ";",
        "or",
        "%",
        "%%",
        "%s",
        "%d",
        "*",
        "Zone*",
        "\"Text1\"",
        "[Text1]",
        "')",
    };
    return texts;
}

TEST_F(FilterTest, HostileValuesMatchOnlyThemselves)
{
    // Every value is tried in both case modes against three filter shapes: exact equality, a
    // prefix test on either text field, and a negated test limited to Panel 2.
    for (bool ci : {false, true}) {
        for (const auto& h : hostileTexts()) {
            SCOPED_TRACE("value <" + h + ">" + (ci ? " case-insensitive" : ""));
            // The expected ids come from objectRows through plain string operations, so the
            // reference never goes through the filter parser.
            auto same = [&](const std::string& s) { return ci ? dbtest::lowerAscii(s) == dbtest::lowerAscii(h) : s == h; };
            auto starts = [&](const std::string& s) {
                // compare(0, b.size(), b) is zero only when a begins with b, and a shorter a
                // compares unequal, so '*' prefixes no row even though row 4's Text1 holds a *.
                std::string a = ci ? dbtest::lowerAscii(s) : s, b = ci ? dbtest::lowerAscii(h) : h;
                return a.compare(0, b.size(), b) == 0;
            };
            EXPECT_EQ(match("Text1 = '%s'", {h}, ci), objectIdsWhere([&](const ObjectRow& r) { return same(r.text1); }));
            EXPECT_EQ(match("(Text1 = '%s*' or Text2 = '%s*')", {h, h}, ci),
                      objectIdsWhere([&](const ObjectRow& r) { return starts(r.text1) || starts(r.text2); }));
            // Panel 2 holds only row 6, so this expects {6} for every value except row 6's own
            // Text1, which must give no rows.
            EXPECT_EQ(match("Text1 <> '%s' and Panel = %d", {h, 2}, ci),
                      objectIdsWhere([&](const ObjectRow& r) { return r.panel == 2 && !same(r.text1); }));
        }
    }
    // The first value is row 6's Text1, so this pins one case where the value really is stored and
    // must pick exactly that row.
    EXPECT_EQ(match("Text1 = '%s'", {"x' or '1'='1"}), std::vector<int>{6});
}

// A value longer than the field cannot be in it, so it matches no row, not the
// rows holding its first characters.
TEST_F(FilterTest, ValueLongerThanTheFieldMatchesNothing)
{
    // DeviceType is five characters wide, the length of Smoke, so each value here is longer than
    // the field and none may pick rows 1, 4 or 7.
    EXPECT_EQ(match("[DeviceType] = '%s'", {"Smoke' or 'a'='a"}), std::vector<int>{});
    EXPECT_EQ(match("[DeviceType] = '%s'", {"Smokers"}), std::vector<int>{});
    EXPECT_EQ(match("[DeviceType] = 'Smokers'", {}), std::vector<int>{});
    // The negated test keeps all three Panel 1 rows: both Smoke rows and row 5, whose DeviceType
    // is blank.
    EXPECT_EQ(match("[DeviceType] <> '%s' and Panel = 1", {"Smokers"}), (std::vector<int>{1, 4, 5}));
}

// One refused filter: the Error kind it must raise and, when field is not empty, a text that the
// error message must contain.
struct BadFilter {
    std::string filter;
    Args args;
    Error::Kind kind;
    std::string field; // must appear in the message when set
};

TEST_F(FilterTest, BadFiltersThrowAndKeepThePreviousFilter)
{
    // Besides unknown names, these cover two fields or two constants compared, an unclosed quote
    // or parenthesis, trailing statement or comment text, a count of values that differs from the
    // placeholders, and a value that cannot be read as the field's type.
    const std::vector<BadFilter> cases = {
        {"Nope = 1", {}, Error::Kind::UnknownField, "Nope"},
        {"Panel = 1 and Nope = 'x'", {}, Error::Kind::UnknownField, "Nope"},
        {"[No Such] = 1", {}, Error::Kind::UnknownField, "No Such"},
        {"Other.Panel = 1", {}, Error::Kind::BadFilter, "Other"},
        {"Panel =", {}, Error::Kind::BadFilter, ""},
        {"Panel = 1 and", {}, Error::Kind::BadFilter, ""},
        {"(Panel = 1", {}, Error::Kind::BadFilter, ""},
        {"Panel = 1)", {}, Error::Kind::BadFilter, ""},
        {"Panel == 1", {}, Error::Kind::BadFilter, ""},
        {"Panel 1", {}, Error::Kind::BadFilter, ""},
        {"Panel = Card", {}, Error::Kind::BadFilter, ""},
        {"1 = 1", {}, Error::Kind::BadFilter, ""},
        {"Text1 = 'abc", {}, Error::Kind::BadFilter, ""},
        {"Panel = 1; delete from Object", {}, Error::Kind::BadFilter, ""},
        {"Panel = 1 -- comment", {}, Error::Kind::BadFilter, ""},
        {"Panel = 1 # x", {}, Error::Kind::BadFilter, ""},
        // Wrong number of values.
        {"Panel = %d and Card = %d", {1}, Error::Kind::BadFilter, ""},
        {"Panel = %d", {1, 2}, Error::Kind::BadFilter, ""},
        {"Panel = 1", {1}, Error::Kind::BadFilter, ""},
        // Text where a number is needed.
        {"Panel = %d", {"1"}, Error::Kind::BadFilter, "Panel"},
        {"Panel = '%s'", {"one"}, Error::Kind::BadFilter, "Panel"},
        {"Panel = 'x*'", {}, Error::Kind::BadFilter, "Panel"},
        {"IsPseudo = 'maybe'", {}, Error::Kind::BadFilter, "IsPseudo"},
        // A %s outside quotes is a name, and a hostile one names no field.
        {"%s = 1", {"Panel = 1 or 1"}, Error::Kind::UnknownField, "Panel = 1 or 1"},
        {"Panel = %s", {"1 or 1 = 1"}, Error::Kind::UnknownField, "1 or 1 = 1"},
        {"Text1 = %s", {"'a' or Text1 <> 'a'"}, Error::Kind::UnknownField, ""},
        {"Panel = 0 or %s", {"1 = 1"}, Error::Kind::UnknownField, ""},
        {"\"%s\" = 1", {"Panel\" = 1 or \"Panel"}, Error::Kind::UnknownField, ""},
    };
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    t.filter("Panel = %d", 1);
    const std::vector<int> kept = {1, 4, 5};
    // ASSERT stops the test here if the starting filter is wrong, since every later check compares
    // against these ids.
    ASSERT_EQ(dbtest::idsOf(t), kept);
    for (const auto& c : cases) {
        SCOPED_TRACE("filter <" + c.filter + ">");
        try {
            t.setFilter(c.filter, c.args);
            // ADD_FAILURE rather than FAIL, so one accepted filter does not stop the remaining
            // cases.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // For every case the kind, the table and a message naming the table are checked.
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            EXPECT_EQ(e.table(), "Object") << e.what();
            EXPECT_NE(std::string(e.what()).find("Object"), std::string::npos) << e.what();
            if (!c.field.empty()) {
                EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
            }
        }
        // The stored text still has its placeholder, so a refused filter has replaced neither the
        // text nor its values.
        EXPECT_EQ(t.filterText(), "Panel = %d");
        // refresh re-reads the table so that the check below sees the kept filter applied anew
        // rather than rows left from before.
        t.refresh();
        EXPECT_EQ(dbtest::idsOf(t), kept);
    }
}

// Values given with an empty filter text are a wrong number of arguments too.
TEST_F(FilterTest, ValuesWithoutAFilterAreRefused)
{
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    t.filter("Panel = %d", 1);
    try {
        // An empty filter text with one value is refused like any other count mismatch, and the
        // Panel 1 filter stays in force.
        t.filter("", 1);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::BadFilter) << e.what();
        EXPECT_EQ(e.table(), "Object");
    }
    EXPECT_EQ(t.filterText(), "Panel = %d");
    EXPECT_EQ(dbtest::idsOf(t), (std::vector<int>{1, 4, 5}));
}

TEST_F(FilterTest, UnknownFieldErrorCarriesTheField)
{
    db::Table t(session, "Tivel_Work", "Object");
    t.open();
    try {
        t.filter("Panel = 1 and Colour = '%s'", "red");
        // FAIL returns from the test body, so without an error the row count check below is
        // skipped.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::UnknownField);
        EXPECT_EQ(e.table(), "Object");
        // field() gives the unknown name on its own, apart from the message text.
        EXPECT_EQ(e.field(), "Colour");
    }
    // With no previous filter, a rejected one leaves all rows.
    EXPECT_EQ(dbtest::idsOf(t).size(), dbtest::objectRows().size());
}

} // namespace

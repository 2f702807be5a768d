/*
 * Turns a small SQL subset into parameterized SQLite statements over one table of an alias or
 * directory: UPDATE, DELETE, INSERT INTO … SELECT * FROM, ALTER TABLE … ADD and SELECT. Each entry
 * point parses the text with a Parser, acquires the table file from the session and resolves
 * column names against the file's TableDef. Constants and WHERE values are collected as bound
 * parameters in the order their question marks appear. Changes run through a statement cached on
 * the file's connection and bump the file's version. A select reads every row into flat cells and
 * wraps them in a browse-only Query.
 */
#include "sql.h"

#include "error.h"
#include "expression.h"
#include "query.h"
#include "session.h"
#include "sqlite.h"

namespace db {

// Builds a result set from flat cells, row after row, cols_.size() cells per row. The cells carry
// no rowid, so rows get the ids 1..n: 6 cells over 3 columns give 2 rows with ids 1 and 2. With no
// columns there are no rows at all, whatever the cells hold.
Query::Query(std::string name, std::vector<FieldDef> columns, std::vector<Value> cells)
{
    name_ = std::move(name);
    cols_ = std::move(columns);
    std::size_t n = cols_.empty() ? 0 : cells.size() / cols_.size();
    std::vector<std::int64_t> ids(n);
    for (std::size_t i = 0; i < n; ++i)
        ids[i] = std::int64_t(i + 1);
    setRows(std::move(ids), std::move(cells));
    // Marks every cell as loaded, so nothing is fetched on demand from a row of a file later.
    std::fill(lazyLoaded_.begin(), lazyLoaded_.end(), 1);
    state_ = State::Browse;
    // On an empty result the cursor sits at -1 and is at both ends at once.
    pos_ = rowCount() ? 0 : -1;
    bof_ = true;
    eof_ = rowCount() == 0;
}

namespace sql {

namespace {

// A table as a statement names it: Object, Object.db, "Project.db", ":Alias:Table".
std::string takeTable(Parser& p)
{
    const Token& t = p.peek();
    if (t.kind != Token::Kind::Name && t.kind != Token::Kind::QuotedName)
        p.fail("expected a table name");
    // A name handed in as a value may not reach into another alias or directory.
    if (t.fromArg && t.text.find_first_of(":/\\") != std::string::npos)
        p.fail("invalid table name");
    // Only an unquoted name loses a following .db; a quoted name keeps its text as given.
    bool quoted = t.kind == Token::Kind::QuotedName;
    std::string name = p.take().text;
    // Object.db arrives as three tokens: the name, a dot symbol and the keyword db. The last two
    // are consumed here.
    if (!quoted && p.peek().isSymbol(".") && p.peek(1).isKeyword("db")) {
        p.take();
        p.take();
    }
    return name;
}

// A column as written, Name or Qualifier.Name; qualifier stays empty when there is no dot.
struct ColumnRef {
    std::string qualifier;
    std::string name;
};

ColumnRef takeColumn(Parser& p)
{
    ColumnRef c;
    c.name = p.takeName();
    if (p.acceptSymbol(".")) {
        c.qualifier = c.name;
        c.name = p.takeName();
    }
    return c;
}

// Maps a column reference to its field index in def. A qualifier must name this table,
// case-insensitively and with a trailing .db ignored, so orders and Orders.db both match table
// Orders. The bare name is then looked up by def.fieldIndex.
int resolve(Parser& p, const TableDef& def, const ColumnRef& c)
{
    if (!c.qualifier.empty()) {
        std::string q = c.qualifier;
        // The size test keeps a qualifier that is only ".db" from being cut to nothing.
        if (q.size() > 3 && iequals(q.substr(q.size() - 3), ".db"))
            q.resize(q.size() - 3);
        if (!iequals(q, def.name))
            p.fail("unknown table " + c.qualifier);
    }
    return def.fieldIndex(c.name);
}

// Reads one literal for SET: an optionally signed number, an unprefixed string, or null. A sign
// may only precede a number, so -5 gives the integer -5 and -2.5 the real -2.5. A name, a prefixed
// string or anything else fails the parse.
Value takeConstant(Parser& p)
{
    bool negative = false;
    if (p.acceptSymbol("-"))
        negative = true;
    else
        p.acceptSymbol("+");
    const Token& t = p.peek();
    if (t.kind == Token::Kind::Number) {
        Value v = p.take().value;
        if (negative)
            v = v.isInteger() ? Value(static_cast<long long>(-v.integer())) : Value(-v.real());
        return v;
    }
    if (negative)
        p.fail("expected a number");
    if (t.kind == Token::Kind::String && !t.prefix)
        return p.take().value;
    if (t.isKeyword("null")) {
        p.take();
        return Value();
    }
    p.fail("expected a value");
}

// Returns an empty string when there is no WHERE. Otherwise the condition's values are appended
// after those already in params, so in an UPDATE the SET values bind first and the WHERE values
// after, as their placeholders appear in the text.
std::string whereClause(Parser& p, const TableDef& def, Args& params)
{
    if (!p.acceptKeyword("where"))
        return {};
    auto node = p.parseExpression(def);
    CompiledExpr c;
    compileNode(*node, def, false, c);
    params.insert(params.end(), c.params.begin(), c.params.end());
    return " WHERE " + c.sql;
}

// Returns the row count SQLite reports changed. The statement is reset on both paths, so it holds
// no lock and its bindings are cleared before its next use. A key violation is rethrown naming
// this table; any other error propagates as it is.
int runChange(TableFile& f, const std::string& text, const Args& params)
{
    // Kept prepared with the file: the same statement comes again and again
    // with other values.
    Statement& st = f.conn().cached(text);
    st.bindAll(params);
    try {
        st.step();
    } catch (const Error& e) {
        st.reset();
        if (e.kind() == Error::Kind::KeyViolation)
            throw Error(Error::Kind::KeyViolation, "Key violation in table " + f.name(), f.name());
        throw;
    }
    st.reset();
    int n = f.conn().changes();
    // The new file version tells open cursors on this file that their rows may be out of date.
    f.bump();
    return n;
}

} // namespace

// Parses and runs one change statement and returns the count of rows changed, or 0 for ALTER.
// Anything else, a select included, fails with a bad-statement error.
int execute(Session& session, std::string_view aliasOrDir, std::string_view text, const Args& args)
{
    Parser p(text, args, Error::Kind::BadStatement, "");
    if (p.acceptKeyword("update")) {
        std::string table = takeTable(p);
        p.setTable(table);
        auto f = session.acquire(aliasOrDir, table);
        const TableDef& def = f->def();
        // Once the file is open, the parser knows the table by its defined name rather than the
        // name as written.
        p.setTable(def.name);
        p.expectKeyword("set");
        std::string sql = "UPDATE " + quoteIdent(def.name) + " SET ";
        Args params;
        do {
            ColumnRef c = takeColumn(p);
            int i = resolve(p, def, c);
            p.expectSymbol("=");
            // Each value is coerced to its field's type while parsing, so a bad value fails before
            // any SQL runs.
            params.push_back(coerce(def.fields[std::size_t(i)], takeConstant(p), def.name));
            // One value has been pushed per assignment so far, so a size above 1 means this is not
            // the first assignment and needs a comma.
            sql += (params.size() > 1 ? ", " : "") + quoteIdent(def.fields[std::size_t(i)].name) + " = ?";
        } while (p.acceptSymbol(","));
        sql += whereClause(p, def, params);
        p.expectEnd();
        return runChange(*f, sql, params);
    }
    if (p.acceptKeyword("delete")) {
        p.expectKeyword("from");
        std::string table = takeTable(p);
        p.setTable(table);
        auto f = session.acquire(aliasOrDir, table);
        const TableDef& def = f->def();
        p.setTable(def.name);
        Args params;
        std::string sql = "DELETE FROM " + quoteIdent(def.name) + whereClause(p, def, params);
        p.expectEnd();
        return runChange(*f, sql, params);
    }
    if (p.acceptKeyword("insert")) {
        p.expectKeyword("into");
        std::string table = takeTable(p);
        p.setTable(table);
        p.expectKeyword("select");
        p.expectSymbol("*");
        p.expectKeyword("from");
        std::string source = takeTable(p);
        p.expectEnd();
        // The session copies the rows; source and target are both looked up in the same alias or
        // directory.
        return session.copyRows(aliasOrDir, source, aliasOrDir, table);
    }
    if (p.acceptKeyword("alter")) {
        p.expectKeyword("table");
        std::string table = takeTable(p);
        p.setTable(table);
        p.expectKeyword("add");
        p.acceptKeyword("column");
        std::string column = p.takeName();
        std::string type = p.takeName(false);
        if (p.acceptSymbol("(")) {
            const Token& n = p.peek();
            if (n.kind != Token::Kind::Number || !n.value.isInteger())
                p.fail("expected a width");
            // A width is kept in the type text: a type CHAR with width 20 becomes CHAR(20).
            type += "(" + std::to_string(p.take().value.integer()) + ")";
            p.expectSymbol(")");
        }
        p.expectEnd();
        auto fd = fieldFromSqlType(column, type);
        // An autoincrement column is refused here, as is any type fieldFromSqlType does not know.
        if (!fd || fd->type == FieldType::AutoInc)
            p.fail("unknown column type " + type);
        auto f = session.acquire(aliasOrDir, table);
        if (f->def().findField(column))
            throw Error(Error::Kind::BadStatement, "Field '" + column + "' already exists in table " + f->name(),
                        f->name(), column);
        f->conn().exec("ALTER TABLE " + quoteIdent(f->name()) + " ADD COLUMN " + quoteIdent(column) + " " +
                       sqlTypeOf(*fd));
        // The definition is read again, so def() shows the new column from now on.
        f->reloadDef();
        return 0;
    }
    if (p.peek().isKeyword("select"))
        p.fail("use a query for select");
    p.fail("unknown statement");
}

// Parses SELECT [DISTINCT] * or a column list FROM a table, with an optional WHERE and ORDER BY
// col [ASC|DESC], .... It returns every row in a Query whose columns are the selected fields, in
// the order listed.
std::unique_ptr<Query> select(Session& session, std::string_view aliasOrDir, std::string_view text, const Args& args)
{
    Parser p(text, args, Error::Kind::BadStatement, "");
    p.expectKeyword("select");
    bool distinct = p.acceptKeyword("distinct");
    bool star = false;
    std::vector<ColumnRef> cols;
    if (p.acceptSymbol("*"))
        star = true;
    else
        do
            cols.push_back(takeColumn(p));
        while (p.acceptSymbol(","));
    p.expectKeyword("from");
    std::string table = takeTable(p);
    p.setTable(table);
    auto f = session.acquire(aliasOrDir, table);
    const TableDef& def = f->def();
    p.setTable(def.name);

    std::vector<int> idx;
    if (star)
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            idx.push_back(int(i));
    else
        for (auto& c : cols)
            idx.push_back(resolve(p, def, c));

    Args params;
    std::string where = whereClause(p, def, params);
    // Pairs of field index and descending flag, in the order the text gives them.
    std::vector<std::pair<int, bool>> order;
    if (p.acceptKeyword("order")) {
        p.expectKeyword("by");
        do {
            int i = resolve(p, def, takeColumn(p));
            bool desc = p.acceptKeyword("desc");
            if (!desc)
                p.acceptKeyword("asc");
            order.emplace_back(i, desc);
        } while (p.acceptSymbol(","));
    }
    p.expectEnd();

    std::string sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "");
    std::vector<FieldDef> outCols;
    for (std::size_t k = 0; k < idx.size(); ++k) {
        sql += (k ? ", " : "") + quoteIdent(def.fields[std::size_t(idx[k])].name);
        outCols.push_back(def.fields[std::size_t(idx[k])]);
    }
    sql += " FROM " + quoteIdent(def.name) + where;
    // Without an order the rows come sorted: distinct rows by their values,
    // others in key order, as the tables themselves list them.
    if (order.empty()) {
        if (distinct) {
            for (int i : idx)
                order.emplace_back(i, false);
        } else {
            for (const auto& k : def.primaryKey)
                order.emplace_back(def.fieldIndex(k), false);
        }
    }
    std::string orderSql;
    for (auto& [i, desc] : order)
        orderSql += (orderSql.empty() ? " ORDER BY " : ", ") + quoteIdent(def.fields[std::size_t(i)].name) +
                    (desc ? " DESC" : "");
    // Rows equal on every ordered field still come back in a fixed order. With no key and no ORDER
    // BY, this gives just " ORDER BY rowid". A distinct row stands for several rowids, so it gets
    // no rowid tiebreak.
    if (!distinct)
        orderSql += orderSql.empty() ? " ORDER BY rowid" : ", rowid";
    sql += orderSql;

    Statement& st = f->conn().cached(sql);
    st.bindAll(params);
    std::vector<Value> cells;
    // All rows are read before the Query is built. The statement is reset even when a step throws,
    // so it stays reusable.
    try {
        while (st.step())
            for (int i = 0; i < int(outCols.size()); ++i)
                st.appendColumn(cells, i);
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    return std::make_unique<Query>(def.name, std::move(outCols), std::move(cells));
}

} // namespace sql
} // namespace db

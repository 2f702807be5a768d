/*
 * Turns a printf-style filter text and its argument values into SQL with bound parameters. Lexer
 * walks the format once and takes one argument per placeholder. Inside quotes the argument is
 * formatted into the literal's text, a bare %s text becomes a field name, and a number becomes a
 * Number token, so no value is spliced into SQL. Parser reads the tokens by recursive descent into
 * a Node tree, resolving each field against a TableDef. compileNode walks the tree, appending SQL,
 * the ? parameters in order and the fields read, and compileFilter chains these steps for a whole
 * filter.
 */
#include "expression.h"

#include "error.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace db {

namespace {

// Any byte with the high bit set counts as a name character, so multi-byte UTF-8 letters can
// appear in bare names without being decoded.
bool isNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80);
}

bool isNameChar(char c)
{
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// Mirrors an operator for when the constant stood on the left and the operands get swapped: 5 <
// Panel becomes Panel > 5. = and <> are symmetric and come back unchanged.
std::string flipOp(const std::string& op)
{
    if (op == "<")
        return ">";
    if (op == ">")
        return "<";
    if (op == "<=")
        return ">=";
    if (op == ">=")
        return "<=";
    return op;
}

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so "é" is two bytes but
// counts as 1; substr needs this character count rather than a byte count.
int utf8Length(std::string_view s)
{
    int n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

// A name that came from a %s argument is never a keyword, so an argument spelled "and" or "null"
// still names a field.
bool Token::isKeyword(std::string_view k) const
{
    return kind == Kind::Name && !fromArg && iequals(text, k);
}

// Lexes the whole format eagerly in the constructor. Each pass skips whitespace, records the start
// offset and picks the token kind from the first character. Every argument must be used by a
// placeholder, and surplus arguments are refused after the loop.
Lexer::Lexer(std::string_view format, const Args& args) : src_(format), args_(args)
{
    while (true) {
        while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_])))
            ++pos_;
        if (pos_ >= src_.size())
            break;
        std::size_t start = pos_;
        char c = src_[pos_];
        Token t;
        t.pos = start;
        // Single quotes give a String literal and double quotes a QuotedName. lexQuoted replaces
        // t, so its pos is set again before the push.
        if (c == '\'' || c == '"') {
            t = lexQuoted(c);
        } else if (c == '[') {
            auto end = src_.find(']', pos_);
            if (end == std::string_view::npos)
                fail("missing ]");
            t.kind = Token::Kind::QuotedName;
            t.text = std::string(src_.substr(pos_ + 1, end - pos_ - 1));
            pos_ = end + 1;
        } else if (c == '%') {
            ++pos_;
            if (pos_ < src_.size() && src_[pos_] == '%')
                fail("unexpected %");
            std::string_view cs = conversion();
            Value v = takeArg(cs);
            char conv = cs.back();
            // Only a text value under %s becomes a name. A number under any conversion becomes a
            // Number token, so "Panel = %d" with 7 reads like "Panel = 7"; text under %d has
            // already been refused by takeArg.
            if (conv == 's' && v.isText()) {
                // A name handed in as an argument: it will have to name a field.
                t.kind = Token::Kind::Name;
                t.text = v.text();
                t.fromArg = true;
            } else if (v.isInteger() || v.isReal()) {
                t.kind = Token::Kind::Number;
                t.value = v;
            } else if (v.isNull()) {
                fail("missing value for a placeholder");
            } else {
                fail("a text value must stand in quotes");
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && pos_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
            std::size_t e = pos_;
            bool real = false;
            while (e < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[e])) || src_[e] == '.')) {
                real = real || src_[e] == '.';
                ++e;
            }
            std::string num(src_.substr(pos_, e - pos_));
            t.kind = Token::Kind::Number;
            try {
                t.value = real ? Value(std::stod(num)) : Value(static_cast<long long>(std::stoll(num)));
            } catch (const std::exception&) {
                fail("bad number " + num);
            }
            t.text = num;
            pos_ = e;
        } else if (isNameStart(c)) {
            std::size_t e = pos_;
            while (e < src_.size() && isNameChar(src_[e]))
                ++e;
            t.kind = Token::Kind::Name;
            t.text = std::string(src_.substr(pos_, e - pos_));
            pos_ = e;
        } else {
            // Two-character operators are tried before single characters, and != is rewritten to
            // <> so the parser sees only one spelling of inequality.
            static const char* two[] = {"<>", "<=", ">=", "!="};
            t.kind = Token::Kind::Symbol;
            std::size_t len = 1;
            for (const char* s : two)
                if (src_.substr(pos_, 2) == s) {
                    t.text = s;
                    len = 2;
                }
            if (len == 1) {
                if (std::string_view("=<>(),.*:;-+").find(c) == std::string_view::npos)
                    fail(std::string("unexpected character '") + c + "'");
                t.text = std::string(1, c);
            }
            if (t.text == "!=")
                t.text = "<>";
            pos_ += len;
        }
        t.pos = start;
        tokens_.push_back(std::move(t));
    }
    if (nextArg_ != args_.size())
        fail("more values than placeholders");
    // A single End token closes the list; peek and take rely on it being last and never move past
    // it.
    Token end;
    end.pos = src_.size();
    tokens_.push_back(end);
}

// Reads a quoted literal from its opening quote. A doubled quote stands for one quote character
// and %% for a percent sign. Any other placeholder is formatted with its argument straight into
// the text, so '%s*' with "Ab" builds "Ab*".
Token Lexer::lexQuoted(char quote)
{
    Token t;
    t.kind = quote == '\'' ? Token::Kind::String : Token::Kind::QuotedName;
    ++pos_;
    std::string text;
    bool closed = false;
    // Records whether the last character was a * typed in the format. Placeholders and doubled
    // quotes reset it, so a * at the end of an argument stays plain text.
    bool lastFromFormatStar = false;
    while (pos_ < src_.size()) {
        char c = src_[pos_];
        if (c == quote) {
            if (pos_ + 1 < src_.size() && src_[pos_ + 1] == quote) {
                text += quote;
                pos_ += 2;
                lastFromFormatStar = false;
                continue;
            }
            ++pos_;
            closed = true;
            break;
        }
        if (c == '%') {
            ++pos_;
            if (pos_ < src_.size() && src_[pos_] == '%') {
                text += '%';
                ++pos_;
            } else {
                std::string_view cs = conversion();
                text += formatArg(cs, takeArg(cs));
                // A double-quoted name built from an argument is marked fromArg so it cannot act
                // as a keyword.
                t.fromArg = t.kind == Token::Kind::QuotedName;
            }
            lastFromFormatStar = false;
            continue;
        }
        text += c;
        lastFromFormatStar = c == '*';
        ++pos_;
    }
    if (!closed)
        fail("missing closing quote");
    // '%s*' with "Ab" ends in a format *, so the text becomes "Ab" and prefix is set. With "Ab*"
    // as the argument the * is kept and no prefix match is made.
    if (t.kind == Token::Kind::String && lastFromFormatStar) {
        // 'abc*' in the format text: a prefix match. A * inside an argument is plain text.
        text.pop_back();
        t.prefix = true;
    }
    t.text = text;
    t.value = Value(text);
    return t;
}

// Scans flags, width and precision, and h/l modifiers after the %, then requires a conversion
// letter. Returns the whole spec including the % sign, e.g. "%5.2f", which formatArg reuses as its
// format string.
std::string_view Lexer::conversion()
{
    std::size_t start = pos_ - 1;
    while (pos_ < src_.size() && std::string_view("-+ #0").find(src_[pos_]) != std::string_view::npos)
        ++pos_;
    while (pos_ < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '.'))
        ++pos_;
    while (pos_ < src_.size() && (src_[pos_] == 'l' || src_[pos_] == 'h'))
        ++pos_;
    if (pos_ >= src_.size() || std::string_view("diuxXsfgecS").find(src_[pos_]) == std::string_view::npos)
        fail("bad placeholder");
    ++pos_;
    return src_.substr(start, pos_ - start);
}

// Takes the next argument in order and checks it against the conversion letter. Integer
// conversions truncate reals (3.9 gives 3), real conversions widen integers, and every other
// letter passes the value through unchanged.
Value Lexer::takeArg(std::string_view cs)
{
    if (nextArg_ >= args_.size())
        fail("fewer values than placeholders");
    const Value& v = args_[nextArg_++];
    char conv = cs.back();
    if (std::string_view("diuxX").find(conv) != std::string_view::npos) {
        if (v.isInteger())
            return v;
        if (v.isReal())
            return Value(static_cast<long long>(v.real()));
        fail("placeholder " + std::string(cs) + " needs a whole number");
    }
    if (std::string_view("fgeE").find(conv) != std::string_view::npos) {
        if (v.isReal())
            return v;
        if (v.isInteger())
            return Value(double(v.integer()));
        fail("placeholder " + std::string(cs) + " needs a number");
    }
    return v;
}

// Rebuilds the spec for snprintf with a long long or double argument: h/l modifiers are removed
// and ll is put before integer letters, so "%ld" becomes "%lld". Other conversions use the value's
// own text.
std::string Lexer::formatArg(std::string_view cs, const Value& v)
{
    char conv = cs.back();
    std::string f(cs);
    f.erase(std::remove_if(f.begin(), f.end(), [](char c) { return c == 'l' || c == 'h'; }), f.end());
    char buf[128];
    if (std::string_view("diuxX").find(conv) != std::string_view::npos) {
        f.insert(f.size() - 1, "ll");
        std::snprintf(buf, sizeof buf, f.c_str(), static_cast<long long>(v.integer()));
        return buf;
    }
    if (std::string_view("fgeE").find(conv) != std::string_view::npos) {
        std::snprintf(buf, sizeof buf, f.c_str(), v.real());
        return buf;
    }
    return v.toString();
}

// Reports the current scan offset, which lies at or just past the offending input.
void Lexer::fail(const std::string& why) const
{
    throw Error(Error::Kind::BadFilter, why + " at position " + std::to_string(pos_));
}

// Lexer errors are caught and rethrown through Parser::fail, so they carry the parser's error
// kind, the table name and the quoted format text.
Parser::Parser(std::string_view format, const Args& args, Error::Kind errorKind, std::string table)
    : format_(format), errorKind_(errorKind), table_(std::move(table))
{
    try {
        tokens_ = Lexer(format, args).tokens();
    } catch (const Error& e) {
        fail(e.what());
    }
}

// Offsets past the end clamp to the final End token, so lookahead never runs off the list.
const Token& Parser::peek(std::size_t ahead) const
{
    return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
}

Token Parser::take()
{
    Token t = peek();
    if (at_ < tokens_.size() - 1)
        ++at_;
    return t;
}

bool Parser::acceptKeyword(std::string_view k)
{
    if (peek().isKeyword(k)) {
        take();
        return true;
    }
    return false;
}

void Parser::expectKeyword(std::string_view k)
{
    if (!acceptKeyword(k))
        fail("expected " + std::string(k));
}

bool Parser::acceptSymbol(std::string_view s)
{
    if (peek().isSymbol(s)) {
        take();
        return true;
    }
    return false;
}

void Parser::expectSymbol(std::string_view s)
{
    if (!acceptSymbol(s))
        fail("expected '" + std::string(s) + "'");
}

// One trailing semicolon is allowed before the end.
void Parser::expectEnd()
{
    acceptSymbol(";");
    if (!atEnd())
        fail("unexpected '" + peek().text + "'");
}

// A String literal counts as a name only when it is not a * prefix match, because its * has
// already been removed.
std::string Parser::takeName(bool allowString)
{
    const Token& t = peek();
    if (t.kind == Token::Kind::Name || t.kind == Token::Kind::QuotedName ||
        (allowString && t.kind == Token::Kind::String && !t.prefix))
        return take().text;
    fail("expected a name");
}

// The error kind given at construction sets both the thrown kind and whether the message speaks of
// a filter or a statement.
void Parser::fail(const std::string& why) const
{
    std::string where = table_.empty() ? std::string() : " on table " + table_;
    std::string what = errorKind_ == Error::Kind::BadFilter ? "Invalid filter" : "Invalid statement";
    throw Error(errorKind_, what + where + ": " + why + " in \"" + format_ + "\"", table_);
}

std::unique_ptr<Node> Parser::parseExpression(const TableDef& def)
{
    return parseOr(def);
}

// A left-associative chain of AND groups. Each side is parsed by parseAnd, so AND binds tighter:
// a=1 or b=2 and c=3 gives Or(a=1, And(b=2, c=3)).
std::unique_ptr<Node> Parser::parseOr(const TableDef& def)
{
    auto left = parseAnd(def);
    while (acceptKeyword("or")) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Or;
        n->left = std::move(left);
        n->right = parseAnd(def);
        left = std::move(n);
    }
    return left;
}

std::unique_ptr<Node> Parser::parseAnd(const TableDef& def)
{
    auto left = parseUnary(def);
    while (acceptKeyword("and")) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::And;
        n->left = std::move(left);
        n->right = parseUnary(def);
        left = std::move(n);
    }
    return left;
}

// NOT applies to the next unary term only, so not a=1 and b=2 negates just a=1. A parenthesis
// restarts at parseOr and must be closed.
std::unique_ptr<Node> Parser::parseUnary(const TableDef& def)
{
    if (acceptKeyword("not")) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Not;
        n->left = parseUnary(def);
        return n;
    }
    if (acceptSymbol("(")) {
        auto n = parseOr(def);
        expectSymbol(")");
        return n;
    }
    return parseComparison(def);
}

// A qualifier must name this table, compared case-insensitively with any .db suffix dropped, so
// Cards.db.Panel is accepted on table Cards. An unknown field throws UnknownField with the table
// and field names.
int Parser::resolveField(const TableDef& def, const std::string& name, const std::string& qualifier)
{
    if (!qualifier.empty()) {
        std::string q = qualifier;
        if (q.size() > 3 && iequals(q.substr(q.size() - 3), ".db"))
            q.resize(q.size() - 3);
        if (!iequals(q, def.name))
            fail("unknown table " + qualifier);
    }
    auto i = def.findField(name);
    if (!i)
        throw Error(Error::Kind::UnknownField,
                    "Field '" + name + "' not found in table " + def.name + " in \"" + format_ + "\"",
                    def.name, name);
    return *i;
}

std::unique_ptr<Node> Parser::parseComparison(const TableDef& def)
{
    struct Operand {
        bool isField = false;
        int field = -1;
        Value value;
        bool prefix = false;
    };
    // Reads one side of a comparison. A sign is allowed only before a number and is applied here;
    // null gives a non-field operand with a null value; anything else must be a name resolved to a
    // field index.
    auto operand = [&](bool left) {
        Operand o;
        const Token& t = peek();
        bool negative = false;
        if (t.isSymbol("-") || t.isSymbol("+")) {
            negative = t.isSymbol("-");
            take();
            if (peek().kind != Token::Kind::Number)
                fail("expected a number");
        }
        const Token& u = peek();
        if (u.kind == Token::Kind::Number) {
            Value v = take().value;
            if (negative)
                v = v.isInteger() ? Value(static_cast<long long>(-v.integer())) : Value(-v.real());
            o.value = v;
            return o;
        }
        if (u.isKeyword("null")) {
            take();
            return o;
        }
        if (u.kind == Token::Kind::String) {
            // 'group' on the left names a field when the table has one of that name:
            // reserved words are quoted that way.
            bool qualified = peek(1).isSymbol(".");
            // A quoted string is a field name only when a dot follows, or when it stands on the
            // left and the table has a field of that name. A prefix literal is always a value.
            if (!u.prefix && (qualified || (left && def.findField(u.text)))) {
                // fall through to the name handling below
            } else {
                Token s = take();
                o.value = s.value;
                o.prefix = s.prefix;
                return o;
            }
        }
        if (u.kind == Token::Kind::Name || u.kind == Token::Kind::QuotedName || u.kind == Token::Kind::String) {
            if (u.isKeyword("and") || u.isKeyword("or") || u.isKeyword("not"))
                fail("unexpected " + u.text);
            std::string name = take().text;
            std::string qualifier;
            if (acceptSymbol(".")) {
                qualifier = name;
                name = takeName();
            }
            o.isField = true;
            o.field = resolveField(def, name, qualifier);
            return o;
        }
        fail(u.kind == Token::Kind::End ? "unexpected end" : "unexpected '" + u.text + "'");
    };

    Operand a = operand(true);
    auto n = std::make_unique<Node>();
    // With a field on the left, IS [NOT] NULL ends the comparison; IS after a constant is an
    // error.
    if (peek().isKeyword("is")) {
        take();
        if (!a.isField)
            fail("IS needs a field");
        n->kind = Node::Kind::IsNull;
        n->field = a.field;
        n->negate = acceptKeyword("not");
        expectKeyword("null");
        return n;
    }
    const Token& opTok = peek();
    static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
    std::string op;
    for (const char* o : ops)
        if (opTok.isSymbol(o))
            op = o;
    if (op.empty())
        fail(opTok.kind == Token::Kind::End ? "expected a comparison" : "expected a comparison before '" + opTok.text + "'");
    take();
    Operand b = operand(false);
    // Exactly one side must be a field. When the constant came first the sides are swapped and the
    // operator flipped, so the Node always holds field, operator and constant in that order.
    if (a.isField == b.isField)
        fail(a.isField ? "a field may only be compared with a constant" : "a comparison needs a field");
    if (!a.isField) {
        std::swap(a, b);
        op = flipOp(op);
    }
    n->kind = Node::Kind::Compare;
    n->field = a.field;
    n->op = op;
    n->constant = b.value;
    n->prefix = b.prefix;
    return n;
}

// Appends SQL for one node to out.sql, pushes each ? value into out.params in text order and each
// field read into out.fields; a field may be listed more than once.
void compileNode(const Node& n, const TableDef& def, bool ci, CompiledExpr& out)
{
    switch (n.kind) {
    case Node::Kind::And:
    case Node::Kind::Or:
        out.sql += "(";
        compileNode(*n.left, def, ci, out);
        out.sql += n.kind == Node::Kind::And ? " AND " : " OR ";
        compileNode(*n.right, def, ci, out);
        out.sql += ")";
        return;
    case Node::Kind::Not:
        // A test on a blank field is false, so its negation is true.
        out.sql += "(NOT IFNULL(";
        compileNode(*n.left, def, ci, out);
        // Without the IFNULL, NOT applied to a NULL comparison would stay NULL and the row would
        // be dropped.
        out.sql += ", 0))";
        return;
    case Node::Kind::IsNull:
        out.fields.push_back(n.field);
        out.sql += quoteIdent(def.fields[n.field].name) + (n.negate ? " IS NOT NULL" : " IS NULL");
        return;
    case Node::Kind::Compare: break;
    }
    // The constant is first converted to the field's type; a conversion failure is rethrown as
    // BadFilter naming this table and field.
    const FieldDef& f = def.fields[n.field];
    out.fields.push_back(n.field);
    std::string col = quoteIdent(f.name);
    Value c;
    try {
        c = coerceForSearch(f, n.constant, def.name);
    } catch (const Error& e) {
        throw Error(Error::Kind::BadFilter, std::string("Invalid filter on table ") + def.name + ": " + e.what(),
                    def.name, f.name);
    }
    if (f.type == FieldType::Logical) {
        // A blank logical field reads as False, in filters as everywhere else.
        out.sql += "IFNULL(" + col + ",0) " + n.op + " ?";
        // A null constant on a logical field is compared as False, to match the IFNULL on the
        // column.
        out.params.push_back(c.isNull() ? Value(false) : c);
        return;
    }
    // A * match compares the first n characters of the column with the prefix, n counted by
    // utf8Length: 'Ab*' gives substr(col,1,2) = 'Ab'. Under <, blank rows also match.
    if (n.prefix) {
        if (!f.isTextual())
            throw Error(Error::Kind::BadFilter,
                        "Invalid filter on table " + def.name + ": a * match needs a text field (" + f.name + ")",
                        def.name, f.name);
        if (n.op != "=" && n.op != "<>")
            throw Error(Error::Kind::BadFilter,
                        "Invalid filter on table " + def.name + ": a * match takes = or <>", def.name, f.name);
        std::string text = n.constant.toString();
        // An empty prefix (a lone '*') matches every row under = and none under <>.
        if (text.empty()) {
            out.sql += n.op == "=" ? "1" : "0";
            return;
        }
        std::string test = "substr(" + col + ",1," + std::to_string(utf8Length(text)) + ") = ?" +
                           (ci ? " COLLATE NOCASE" : "");
        out.sql += n.op == "=" ? test : "(" + col + " IS NULL OR NOT (" + test + "))";
        out.params.push_back(Value(text));
        return;
    }
    // A null constant, such as '' on a text field after coercion, is compiled without a parameter
    // and blank acts as the lowest value: < is never true, >= always, <= matches only blanks and >
    // only non-blanks.
    if (c.isNull()) {
        // Blank and null are the same thing to the tables.
        if (n.op == "=")
            out.sql += col + " IS NULL";
        else if (n.op == "<>")
            out.sql += col + " IS NOT NULL";
        else if (n.op == "<")
            out.sql += "0";
        else if (n.op == ">=")
            out.sql += "1";
        else if (n.op == "<=")
            out.sql += col + " IS NULL";
        else
            out.sql += col + " IS NOT NULL";
        return;
    }
    // <> also matches blank columns, and < and <= treat blank as the lowest value: IFNULL puts ''
    // for text fields or the smallest 64-bit integer otherwise, so a blank Panel satisfies Panel <
    // 3. COLLATE NOCASE is added only on textual fields when ci is set.
    if (n.op == "<>")
        out.sql += "(" + col + " IS NULL OR " + col + " <> ?" + (ci && f.isTextual() ? " COLLATE NOCASE" : "") + ")";
    else if (n.op == "<" || n.op == "<=")
        out.sql += "IFNULL(" + col + "," + (f.isTextual() ? "''" : "-9223372036854775808") + ") " + n.op + " ?" +
                   (ci && f.isTextual() ? " COLLATE NOCASE" : "");
    else
        out.sql += col + " " + n.op + " ?" + (ci && f.isTextual() ? " COLLATE NOCASE" : "");
    out.params.push_back(c);
}

// An all-whitespace format means no condition and returns an empty CompiledExpr, but only when no
// arguments were passed. Otherwise the whole text must parse as one expression, optionally
// followed by a semicolon.
CompiledExpr compileFilter(std::string_view format, const Args& args, const TableDef& def, bool caseInsensitive)
{
    CompiledExpr out;
    bool blank = std::all_of(format.begin(), format.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    if (blank) {
        if (!args.empty())
            throw Error(Error::Kind::BadFilter, "Invalid filter on table " + def.name + ": values without a filter",
                        def.name);
        return out;
    }
    Parser p(format, args, Error::Kind::BadFilter, def.name);
    auto node = p.parseExpression(def);
    p.expectEnd();
    compileNode(*node, def, caseInsensitive, out);
    return out;
}

} // namespace db

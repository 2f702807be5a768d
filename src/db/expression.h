#pragma once

#include "error.h"
#include "schema.h"
#include "value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// The filter and statement texts keep the system's own forms ("Panel = %d and
// Card = %d", "IsPseudo = 'True'", "(Text1 = '%s*' or Text2 = '%s*')"), but the
// values never become part of any SQL text: the lexer reads the placeholders
// and hands their arguments on as typed constants, which end up as bound
// parameters. A %s outside quotes stands for a name and must name a field.
struct Token {
    enum class Kind { Name, QuotedName, String, Number, Symbol, End };
    Kind kind = Kind::End;
    std::string text;  // name, symbol, or the literal's characters
    Value value;       // String and Number constants
    bool prefix = false; // a literal ending in * from the format itself
    bool fromArg = false; // a %s name supplied as an argument
    std::size_t pos = 0;

    bool isSymbol(std::string_view s) const { return kind == Kind::Symbol && text == s; }
    bool isKeyword(std::string_view k) const;
};

class Lexer {
public:
    Lexer(std::string_view format, const Args& args);
    std::vector<Token> tokens() { return std::move(tokens_); }

private:
    Token lexQuoted(char quote);
    Value takeArg(std::string_view conversion);
    std::string formatArg(std::string_view conversion, const Value& v);
    std::string_view conversion(); // reads a printf conversion at pos_ (after '%')
    [[noreturn]] void fail(const std::string& why) const;

    std::string_view src_;
    const Args& args_;
    std::size_t pos_ = 0;
    std::size_t nextArg_ = 0;
    std::vector<Token> tokens_;
};

struct Node {
    enum class Kind { And, Or, Not, Compare, IsNull };
    Kind kind = Kind::Compare;
    std::unique_ptr<Node> left, right;
    int field = -1;
    std::string op; // =, <>, <, <=, >, >=
    Value constant;
    bool prefix = false;
    bool negate = false; // IS NOT NULL
};

// Recursive-descent reader over the tokens of one filter or statement.
class Parser {
public:
    Parser(std::string_view format, const Args& args, Error::Kind errorKind, std::string table);

    const Token& peek(std::size_t ahead = 0) const;
    Token take();
    bool atEnd() const { return peek().kind == Token::Kind::End; }
    bool acceptKeyword(std::string_view k);
    void expectKeyword(std::string_view k);
    bool acceptSymbol(std::string_view s);
    void expectSymbol(std::string_view s);
    void expectEnd();
    // A field or table name: bare, [bracketed], "double" or 'single' quoted.
    std::string takeName(bool allowString = true);

    void setTable(std::string table) { table_ = std::move(table); }
    std::unique_ptr<Node> parseExpression(const TableDef& def);

    [[noreturn]] void fail(const std::string& why) const;
    const std::string& format() const { return format_; }

private:
    std::unique_ptr<Node> parseOr(const TableDef& def);
    std::unique_ptr<Node> parseAnd(const TableDef& def);
    std::unique_ptr<Node> parseUnary(const TableDef& def);
    std::unique_ptr<Node> parseComparison(const TableDef& def);
    int resolveField(const TableDef& def, const std::string& name, const std::string& qualifier);

    std::string format_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    Error::Kind errorKind_;
    std::string table_;
};

struct CompiledExpr {
    std::string sql;          // "" when there is no condition
    Args params;              // in order of the ? marks
    std::vector<int> fields;  // fields the condition reads
};

// Turns a parsed condition into SQL text over quoted field names and ? marks.
void compileNode(const Node& n, const TableDef& def, bool caseInsensitive, CompiledExpr& out);

// A whole filter text: "Panel = %d and Card = %d" with its arguments.
CompiledExpr compileFilter(std::string_view format, const Args& args, const TableDef& def, bool caseInsensitive);

} // namespace db

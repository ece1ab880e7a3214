/*
 * Cuts an SQL statement into tokens and works on the token list, both to rewrite it for the engine
 * and to write it out for a log line. TranslateSql runs its passes over one shared vector, each
 * changing it in place, then swaps the parameters for question marks and joins the tokens again.
 * StatementWithValues and StatementForLog tokenize the statement as the caller wrote it and fill
 * in the bound values; StatementForLog first builds a mask with one flag per token. Spaces and
 * comments are tokens too, so the passes find neighbours with nextSig and prevSig.
 */
#include "platform/SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <vector>

namespace {

enum class Tok { Space, Word, String, Quoted, Param, Number, Symbol, Comment };

// text is what the passes compare and change; raw is filled only for Quoted tokens, whose text has
// lost its quotes or brackets.
struct Token {
    Tok kind;
    QString text;
    QString raw = {}; // original spelling of a quoted or bracketed name
};

bool isWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@'); }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@') || c == QLatin1Char('$'); }

// Splits a statement into tokens. Literals, quoted and bracketed names stay whole, so that
// nothing inside them is ever rewritten.
std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace()) ++i;
            out.push_back({Tok::Space, s.mid(start, i - start)});
        } else if (c == QLatin1Char('\'')) {
            // A doubled quote is part of the literal: 'it''s' is read as one String token. A
            // literal that is never closed runs to the end of the statement.
            ++i;
            while (i < n) {
                if (s[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Tok::String, s.mid(start, i - start)});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('"') ? QLatin1Char('"') : QLatin1Char(']');
            ++i;
            while (i < n && s[i] != close) ++i;
            // With [Card No] at the start of the statement, the loop stops at index 8, the closing
            // bracket, and inner takes the 7 characters from index 1. When no closing mark
            // follows, i equals n and nothing is left to step over.
            const QString inner = s.mid(start + 1, i - start - 1);
            if (i < n) ++i;
            out.push_back({Tok::Quoted, inner, s.mid(start, i - start)}); // text holds the bare name
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            while (i < n && s[i] != QLatin1Char('\n')) ++i;
            out.push_back({Tok::Comment, s.mid(start, i - start)});
        } else if (c == QLatin1Char(':') && i + 1 < n && isWordStart(s[i + 1])
                   && !(i > 0 && s[i - 1] == QLatin1Char(':'))) {
            ++i;
            while (i < n && isWordChar(s[i])) ++i;
            out.push_back({Tok::Param, s.mid(start, i - start)});
        } else if (c.isDigit()) {
            while (i < n && (s[i].isDigit() || s[i] == QLatin1Char('.'))) ++i;
            out.push_back({Tok::Number, s.mid(start, i - start)});
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(s[i])) ++i;
            out.push_back({Tok::Word, s.mid(start, i - start)});
        } else {
            // Two-character operators have to stay whole. In x::text the pair is one Symbol, so
            // the second colon does not start a parameter named text, and <> reaches
            // StatementForLog as a single comparison.
            static const char *pairs[] = {"::", "<>", "<=", ">=", "!=", "||"};
            qsizetype len = 1;
            for (const char *p : pairs)
                if (s.mid(i, 2) == QLatin1String(p)) len = 2;
            i += len;
            out.push_back({Tok::Symbol, s.mid(start, len)});
        }
    }
    return out;
}

bool isWord(const Token &t, const char *w) { return t.kind == Tok::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }
bool isSym(const Token &t, const char *s) { return t.kind == Tok::Symbol && t.text == QLatin1String(s); }
bool significant(const Token &t) { return t.kind != Tok::Space && t.kind != Tok::Comment; }

// Steps to the next token that is neither space nor comment. i itself is not looked at, so passing
// -1 finds the first one of the statement. Gives -1 at the end, which callers must test before
// they index.
qsizetype nextSig(const std::vector<Token> &t, qsizetype i)
{
    for (++i; i < qsizetype(t.size()); ++i)
        if (significant(t[i])) return i;
    return -1;
}
qsizetype prevSig(const std::vector<Token> &t, qsizetype i)
{
    for (--i; i >= 0; --i)
        if (significant(t[i])) return i;
    return -1;
}
// Index of the parenthesis that closes the one at i (or the last token when unbalanced).
qsizetype closingParen(const std::vector<Token> &t, qsizetype i)
{
    int depth = 0;
    for (; i < qsizetype(t.size()); ++i) {
        if (isSym(t[i], "(")) ++depth;
        else if (isSym(t[i], ")") && --depth == 0) return i;
    }
    return qsizetype(t.size()) - 1;
}
// The mirror of closingParen: i is a closing parenthesis and the walk goes left. Unbalanced text
// gives 0, the first token.
qsizetype openingParen(const std::vector<Token> &t, qsizetype i)
{
    int depth = 0;
    for (; i >= 0; --i) {
        if (isSym(t[i], ")")) ++depth;
        else if (isSym(t[i], "(") && --depth == 0) return i;
    }
    return 0;
}

// One operand of a "+" chain starting at i: a name (possibly qualified), a literal, a
// parameter, a function call or a parenthesised group. Returns its last token index and
// whether it is a text literal.
qsizetype skipTerm(const std::vector<Token> &t, qsizetype i, bool &isText)
{
    isText = t[i].kind == Tok::String;
    if (isSym(t[i], "(")) return closingParen(t, i);
    if (t[i].kind == Tok::Word || t[i].kind == Tok::Quoted) {
        qsizetype j = i;
        // Follows dots as long as names go on: for dbo.f(x) j moves from dbo to f, then the
        // parenthesis makes it a call and the term ends at the closing one.
        for (;;) {
            const qsizetype k = nextSig(t, j);
            if (k >= 0 && isSym(t[k], ".")) {
                const qsizetype m = nextSig(t, k);
                if (m >= 0 && (t[m].kind == Tok::Word || t[m].kind == Tok::Quoted)) { j = m; continue; }
            }
            if (k >= 0 && isSym(t[k], "(")) return closingParen(t, k);
            return j;
        }
    }
    return i;
}

void rewriteConcatenation(std::vector<Token> &t)
{
    // Walk every chain "term + term + ..." at any depth; a chain that holds a text literal
    // is a string concatenation.
    std::vector<bool> done(t.size(), false);
    // The first plus met settles its whole chain, and done keeps the others from being walked
    // again. A plus inside parentheses belongs to a chain of its own, since skipTerm passes over a
    // group as one operand.
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!isSym(t[i], "+") || done[i]) continue;
        // Find the start of the chain: walk back over "term +" pairs.
        qsizetype first = prevSig(t, i);
        if (first < 0) continue;
        if (isSym(t[first], ")")) first = openingParen(t, first);
        {
            // For f(a) + 'x' the token before the plus is a closing parenthesis; openingParen
            // leads to its partner, and the start moves on to f, where the operand begins.
            const qsizetype w = prevSig(t, first);
            if (w >= 0 && isSym(t[first], "(") && t[w].kind == Tok::Word) first = w;
            // Qualified name: table.column
            while (true) {
                const qsizetype dot = prevSig(t, first);
                if (dot >= 0 && isSym(t[dot], ".")) {
                    const qsizetype q = prevSig(t, dot);
                    if (q >= 0 && (t[q].kind == Tok::Word || t[q].kind == Tok::Quoted)) { first = q; continue; }
                }
                break;
            }
        }
        qsizetype before = prevSig(t, first);
        while (before >= 0 && isSym(t[before], "+")) {
            qsizetype p = prevSig(t, before);
            if (p < 0) break;
            if (isSym(t[p], ")")) p = openingParen(t, p);
            const qsizetype w = prevSig(t, p);
            if (w >= 0 && isSym(t[p], "(") && t[w].kind == Tok::Word) p = w;
            first = p;
            before = prevSig(t, first);
        }
        // Walk forward collecting the chain.
        std::vector<qsizetype> plusses;
        // Only a literal that is itself an operand counts. In name + ', ' + city the second term
        // sets anyText and both pluses become ||, while len('ab') + 1 stays a sum because its
        // literal lies inside the call.
        bool anyText = false;
        qsizetype j = first;
        for (;;) {
            bool text = false;
            const qsizetype end = skipTerm(t, j, text);
            anyText = anyText || text;
            const qsizetype op = nextSig(t, end);
            if (op < 0 || !isSym(t[op], "+")) break;
            const qsizetype nx = nextSig(t, op);
            if (nx < 0) break;
            plusses.push_back(op);
            j = nx;
        }
        for (qsizetype p : plusses) {
            done[p] = true;
            if (anyText) t[p].text = QStringLiteral("||");
        }
    }
}

void rewriteInsertWithoutInto(std::vector<Token> &t)
{
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!isWord(t[i], "insert")) continue;
        // The added word goes in front of the name: insert T values (1) becomes insert into T
        // values (1).
        const qsizetype n = nextSig(t, i);
        if (n >= 0 && (t[n].kind == Tok::Word || t[n].kind == Tok::Quoted) && !isWord(t[n], "into"))
            t.insert(t.begin() + n, {Token{Tok::Word, QStringLiteral("into")}, Token{Tok::Space, QStringLiteral(" ")}});
    }
}

void rewriteTopAndInto(std::vector<Token> &t)
{
    const qsizetype s = nextSig(t, -1);
    if (s < 0 || !isWord(t[s], "select")) return;
    // select [distinct] top n
    qsizetype k = nextSig(t, s);
    if (k >= 0 && isWord(t[k], "distinct")) k = nextSig(t, k);
    QString limit;
    if (k >= 0 && isWord(t[k], "top")) {
        const qsizetype num = nextSig(t, k);
        if (num >= 0 && t[num].kind == Tok::Number) {
            limit = t[num].text;
            // The space after the number goes with it, because the one in front of top stays:
            // select top 5 a becomes select a, with limit holding 5 for the end.
            const qsizetype end = (num + 1 < qsizetype(t.size()) && t[num + 1].kind == Tok::Space) ? num + 2 : num + 1;
            t.erase(t.begin() + k, t.begin() + end);
        }
    }
    // select <columns> into T from ...  (top level only)
    int depth = 0;
    // Looks for into only between select and its own from. The from of a subquery in the column
    // list is at depth 1 or more and does not end the search.
    for (qsizetype i = s + 1; i < qsizetype(t.size()); ++i) {
        if (isSym(t[i], "(")) ++depth;
        else if (isSym(t[i], ")")) --depth;
        else if (depth == 0 && isWord(t[i], "from")) break;
        else if (depth == 0 && isWord(t[i], "into")) {
            const qsizetype name = nextSig(t, i);
            if (name < 0) break;
            // Copied before the erase below, which removes this token. With both forms present,
            // select top 5 a into T from x ends as create table T as select a from x limit 5.
            const Token target = t[name];
            const qsizetype end = (name + 1 < qsizetype(t.size()) && t[name + 1].kind == Tok::Space) ? name + 2 : name + 1;
            t.erase(t.begin() + i, t.begin() + end);
            t.insert(t.begin() + s, {Token{Tok::Word, QStringLiteral("create table")}, Token{Tok::Space, QStringLiteral(" ")},
                                     target, Token{Tok::Space, QStringLiteral(" ")}, Token{Tok::Word, QStringLiteral("as")},
                                     Token{Tok::Space, QStringLiteral(" ")}});
            break;
        }
    }
    // The limit has to come last, so closing spaces, comments and semicolons are taken off first:
    // after a semicolon it would start a new statement, and behind a -- comment it would be part
    // of the comment.
    if (!limit.isEmpty()) {
        while (!t.empty() && (!significant(t.back()) || isSym(t.back(), ";"))) t.pop_back();
        t.push_back({Tok::Space, QStringLiteral(" ")});
        t.push_back({Tok::Word, QStringLiteral("limit ") + limit});
    }
}

void rewriteFunctions(std::vector<Token> &t, DbKind kind)
{
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (t[i].kind != Tok::Word) continue;
        // A name counts as a function only when a parenthesis follows, so a column called len
        // keeps its name.
        const qsizetype open = nextSig(t, i);
        if (open < 0 || !isSym(t[open], "(")) continue;
        if (isWord(t[i], "getdate")) {
            // Only an empty argument list matches. Both parentheses are erased because the
            // replacement text brings its own; t[i] is still the name, as the erased tokens come
            // after it.
            const qsizetype close = nextSig(t, open);
            if (close < 0 || !isSym(t[close], ")")) continue;
            t.erase(t.begin() + open, t.begin() + close + 1);
            t[i].text = kind == DbKind::Server ? QStringLiteral("LOCALTIMESTAMP(0)")
                                               : QStringLiteral("datetime('now','localtime')");
        } else if (isWord(t[i], "isnull")) {
            t[i].text = QStringLiteral("coalesce");
        } else if (isWord(t[i], "len")) {
            t[i].text = QStringLiteral("length");
        }
    }
}

// The server's text columns compare without regard to case; pattern matching cannot use
// such a collation, so LIKE becomes ILIKE under an ordinary collation for its left side.
void rewriteLike(std::vector<Token> &t)
{
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!isWord(t[i], "like")) continue;
        t[i].text = QStringLiteral("ILIKE");
        // The collation belongs to the left operand, so it goes before an optional not: name not
        // like :p becomes name COLLATE "und-x-icu" not ILIKE :p.
        qsizetype left = prevSig(t, i);
        if (left >= 0 && isWord(t[left], "not")) left = prevSig(t, left);
        if (left < 0) continue;
        t.insert(t.begin() + left + 1, Token{Tok::Word, QStringLiteral(" COLLATE \"und-x-icu\"")});
        ++i;
    }
}

QString join(const std::vector<Token> &t, DbKind kind)
{
    QString out;
    const Token *before = nullptr; // the last significant token
    for (const Token &tok : t) {
        if (tok.kind == Tok::Quoted) {
            // A collation's name is matched with its case ("C" is not "c"); table and column
            // names are the server's lower-case ones.
            const bool collation = before && isWord(*before, "collate");
            const QString name = kind == DbKind::Server && !collation ? tok.text.toLower() : tok.text;
            // Bracketed names leave as double-quoted ones, so a quote mark inside them has to be
            // doubled to stay part of the name: [a"b] becomes "a""b".
            out += QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        } else {
            out += tok.text;
        }
        if (significant(tok)) before = &tok;
    }
    return out;
}

} // namespace

TranslatedSql TranslateSql(const QString &statement, DbKind kind)
{
    std::vector<Token> t = tokenize(statement);
    rewriteInsertWithoutInto(t);
    rewriteTopAndInto(t);
    rewriteConcatenation(t);
    rewriteFunctions(t, kind);
    if (kind == DbKind::Server) rewriteLike(t);
    // Names are gathered after the passes above, so their order is that of the marks in the final
    // text. A name used twice is listed twice: a = :X or b = :x gives two marks and the names x,
    // x.
    TranslatedSql r;
    for (Token &tok : t) {
        if (tok.kind == Tok::Param) {
            r.paramNames << tok.text.mid(1).toLower();
            tok.text = QStringLiteral("?");
        }
    }
    r.text = join(t, kind);
    return r;
}

QString SqlLiteral(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray:
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    // Texts come here, and so do dates and times, quoted in the form QVariant::toString gives
    // them. O'Hara becomes 'O''Hara'.
    default:
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
}

// A token as a logged statement shows it: a parameter by its bound value, the rest as written.
static void appendShown(QString &out, const Token &tok, const QVariantMap &params)
{
    if (tok.kind == Tok::Param) {
        const QString name = tok.text.mid(1).toLower();
        // Keys are compared one by one because the map itself looks them up by exact spelling. A
        // parameter without an entry is written as its :name.
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            if (it.key().toLower() == name) { out += SqlLiteral(it.value()); return; }
        out += tok.text;
    } else if (tok.kind == Tok::Quoted) {
        out += tok.raw;
    } else {
        out += tok.text;
    }
}

QString StatementWithValues(const QString &statement, const QVariantMap &params)
{
    if (params.isEmpty()) return statement;
    std::vector<Token> t = tokenize(statement);
    QString out;
    for (const Token &tok : t) appendShown(out, tok, params);
    return out;
}

bool IsSecretColumn(const QString &name)
{
    // The contains tests look for a part of the name, so USER_PASSWORD and :pwd2 both count, but
    // pw and i_value must be the whole name.
    QString n = name.toLower();
    if (n.startsWith(QLatin1Char(':'))) n.remove(0, 1);
    return n.contains(QLatin1String("pass")) || n.contains(QLatin1String("pwd")) || n == QLatin1String("pw") ||
           n == QLatin1String("i_value") || n.contains(QLatin1String("conninfo")) || n.contains(QLatin1String("connstr")) ||
           n.contains(QLatin1String("connection"));
}

namespace {
bool isValueToken(const Token &t) { return t.kind == Tok::Param || t.kind == Tok::String || t.kind == Tok::Number; }
bool isNameToken(const Token &t) { return t.kind == Tok::Word || t.kind == Tok::Quoted; }

bool secretTable(const QString &name)
{
    const QString n = name.toLower();
    return n == QLatin1String("sysopr") || n == QLatin1String("intsysop") || n == QLatin1String("sys_opr") || n == QLatin1String("zw_ini");
}

// Marks the values of an "insert into t [(columns)] values (...)" whose column holds a secret.
void markInsert(const std::vector<Token> &t, std::vector<bool> &mask)
{
    // Two kinds of index meet here: j and k count significant tokens, while sig[j] is the place in
    // t and so in mask.
    std::vector<qsizetype> sig;
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i)
        if (significant(t[i])) sig.push_back(i);
    for (size_t k = 0; k + 2 < sig.size(); ++k) {
        if (!isWord(t[sig[k]], "insert") || !isWord(t[sig[k + 1]], "into") || !isNameToken(t[sig[k + 2]])) continue;
        size_t j = k + 3;
        // A schema-qualified name: the last part is the table.
        QString table = t[sig[k + 2]].text;
        while (j + 1 < sig.size() && isSym(t[sig[j]], ".") && isNameToken(t[sig[j + 1]])) {
            table = t[sig[j + 1]].text;
            j += 2;
        }
        QStringList columns;
        bool listed = false;
        if (j < sig.size() && isSym(t[sig[j]], "(")) {
            listed = true;
            for (++j; j < sig.size() && !isSym(t[sig[j]], ")"); ++j)
                if (isNameToken(t[sig[j]])) columns << t[sig[j]].text;
            ++j;
        }
        if (j >= sig.size() || !isWord(t[sig[j]], "values")) continue;
        ++j;
        // Value lists, each value counted by the top-level commas of its list.
        while (j < sig.size() && isSym(t[sig[j]], "(")) {
            // column is found by counting commas at depth 0. In values (1, f(2, 3), 4) the inner
            // comma is at depth 1, so 2 and 3 both belong to column 1, and 4 to column 2. A
            // closing parenthesis at depth 0 ends the list; a deeper one only lowers depth.
            int depth = 0, column = 0;
            for (++j; j < sig.size(); ++j) {
                const Token &tok = t[sig[j]];
                if (isSym(tok, "(")) ++depth;
                else if (isSym(tok, ")") && depth-- == 0) break;
                else if (depth == 0 && isSym(tok, ",")) ++column;
                else if (isValueToken(tok)) {
                    // With the columns (name, password) the value 'b' in ('a', 'b') has column 1
                    // and is masked. Without a column list the table's name decides for the whole
                    // row.
                    const bool secret = listed ? (column < columns.size() && IsSecretColumn(columns[column])) : secretTable(table);
                    if (secret) mask[sig[j]] = true;
                }
            }
            ++j;
            if (j < sig.size() && isSym(t[sig[j]], ",")) ++j;
        }
    }
}
} // namespace

QString StatementForLog(const QString &statement, const QVariantMap &params, bool *masked)
{
    const std::vector<Token> t = tokenize(statement);
    std::vector<bool> mask(t.size(), false);
    // "column = value", "column <> value", ..., and a parameter named after a secret.
    qsizetype prev = -1, prevPrev = -1;
    // prev and prevPrev are the last two significant tokens, so for u.pwd = 'x' the literal sees =
    // and pwd, the last part of the qualified name. A parameter whose own name counts as secret is
    // masked wherever it stands.
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (!significant(t[i])) continue;
        if (t[i].kind == Tok::Param && IsSecretColumn(t[i].text)) mask[i] = true;
        if (isValueToken(t[i]) && prev >= 0 && prevPrev >= 0 && t[prev].kind == Tok::Symbol &&
            (isSym(t[prev], "=") || isSym(t[prev], "<>") || isSym(t[prev], "!=")) && isNameToken(t[prevPrev]) &&
            IsSecretColumn(t[prevPrev].text))
            mask[i] = true;
        prevPrev = prev;
        prev = i;
    }
    markInsert(t, mask);
    bool any = false;
    QString out;
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        const Token &tok = t[i];
        if (mask[i]) {
            out += QStringLiteral("***");
            any = true;
        } else {
            appendShown(out, tok, params);
        }
    }
    // Written in both cases, so the caller's flag needs no starting value.
    if (masked) *masked = any;
    return out;
}

QString WithoutRowDetail(const QString &message)
{
    // Each marker is searched in what the former ones left, so the text ends before the earliest
    // of them whatever their order. Of "duplicate key value DETAIL: Key (id)=(5)" only "duplicate
    // key value" remains; a marker at the very start leaves an empty text.
    QString m = message;
    for (const char *marker : {"DETAIL", "Failing row contains", "Key ("}) {
        const qsizetype at = m.indexOf(QLatin1String(marker), 0, Qt::CaseInsensitive);
        if (at >= 0) m = m.left(at).trimmed();
    }
    return m;
}

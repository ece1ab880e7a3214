/*
 * Splits the raw text of a web request into a numbered table of fields and finds a field in it by
 * name. GetParams empties the table, stores the request line as entry 1 and, for a POST, walks the
 * body and adds its fields behind it. Values stay percent-escaped in the table; GetValue decodes
 * them on the way out, so code that reads the table directly sees the escaped text.
 */
#include "net/web/WebParams.h"

#include "net/web/WebText.h"

#include "core/Logger.h"

void TWebParamTable::Clear()
{
    // Blanks every slot, not just the first Count, so no value or token of an earlier request
    // stays behind.
    for (TWebParam &p : entries_) p = TWebParam{};
    Count = 0;
}

namespace webparams_detail {
// The path of the request line from the character after "/" up to the first blank, split
// at "?" into the path and the token.
void requestPath(const QString &request, int from, TWebParam &entry, const std::function<QString(const QString &)> &decodeToken)
{
    // The path ends at the first blank, or at the line end when that comes earlier or there is no
    // blank. "GET /main?ab12 HTTP/1.1" read from 5 gives "main?ab12", so Value is "main" and
    // "ab12" goes through decodeToken.
    qsizetype end = request.indexOf(QLatin1Char(' '), from);
    const qsizetype lineEnd = request.indexOf(QLatin1Char('\r'), from);
    if (end < 0 || (lineEnd >= 0 && lineEnd < end)) end = lineEnd < 0 ? request.size() : lineEnd;
    const QString text = request.mid(from, end - from);
    const qsizetype q = text.indexOf(QLatin1Char('?'));
    if (q < 0) {
        entry.Value = text;
        return;
    }
    entry.Value = text.left(q);
    entry.Extra = decodeToken ? decodeToken(text.mid(q + 1)) : QString();
}

} // namespace webparams_detail

bool GetParams(const QString &request, TWebParamTable &table, const std::function<QString(const QString &)> &decodeToken)
{
    try {
        table.Clear();
        if (request.left(3).toUpper() == QLatin1String("GET")) {
            table.Count = 1;
            table.At(1).Name = QStringLiteral("__GET");
            webparams_detail::requestPath(request, 5, table.At(1), decodeToken);
        } else if (request.left(4).toUpper() == QLatin1String("POST")) {
            table.Count = 1;
            table.At(1).Name = QStringLiteral("__POST");
            webparams_detail::requestPath(request, 6, table.At(1), decodeToken);
            const qsizetype blank = request.indexOf(QLatin1String("\r\n\r\n"));
            if (blank >= 0) {
                const QString body = request.mid(blank + 4);
                QString collected;
                bool ignoring = false; // a field past the capacity: its value goes nowhere
                const qsizetype last = body.size() - 1;
                // "=" closes a name; "&" or the last character closes a value. "A=1&B=2" gives
                // entry 2 the name A and value "1", entry 3 the name B and value "2". A body that
                // ends in "=" leaves its last field empty.
                for (qsizetype i = 0; i <= last; ++i) {
                    const QChar c = body.at(i);
                    if (c == QLatin1Char('=')) {
                        ignoring = table.Count >= TWebParamTable::Capacity;
                        if (!ignoring) table.At(++table.Count).Name = collected.toUpper();
                        collected.clear();
                    }
                    if (c == QLatin1Char('&') || i == last) {
                        if (c != QLatin1Char('&') && c != QLatin1Char('=')) collected += c;
                        if (!ignoring) table.At(table.Count).Value = collected;
                        collected.clear();
                    } else if (c != QLatin1Char('=')) {
                        collected += c;
                    }
                }
            }
        } else {
            return false;
        }
        // "+" becomes a blank before GetValue decodes percent escapes, so a real plus sent as
        // "%2B" survives.
        for (int i = 1; i <= table.Count; ++i) table.At(i).Value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return true;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("GetParams:") + ExceptionText(e));
        return false;
    }
}

bool GetValue(const TWebParamTable &table, const QString &name, QString &value, QString &extra, bool upper)
{
    try {
        const QString wanted = name.toUpper();
        for (int i = 1; i <= table.Count; ++i) {
            const TWebParam &p = table.At(i);
            if (p.Name != wanted) continue;
            QString v = p.Value;
            if (upper && !v.contains(QLatin1String("_["))) v = v.toUpper();
            value = WebArgumentText(v);
            extra = p.Extra;
            return true;
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("GetValue:") + ExceptionText(e));
    }
    return false;
}

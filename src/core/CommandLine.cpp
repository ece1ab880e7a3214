#include "core/CommandLine.h"

#include "core/Conversions.h"
#include "core/TextScramblers.h"
#include "platform/Compat.h"

#include <cstring>

TLaunchOptions ParseCommandLine(const QStringList &params, const QDateTime &now)
{
    TLaunchOptions o;
    if (params.isEmpty()) return o;
    const QString first = params[0].toUpper();
    if (first == QLatin1String("/WEP")) {
        // The token is valid only in the minute it was made.
        const QString token = params.size() > 1 ? UnScr(params[1]) : QString();
        if (Copy(token, 3, 11) == QStringLiteral("HJV") + FormatDateTime(QStringLiteral("ddmmhhnn"), now)) {
            o.TokenLaunch = true;
            QStringList items;
            if (GTK(Copy(token, 15, token.size()), &items, QLatin1Char('|')) > 2) {
                o.CurUserID = items[0];
                o.LaunchPassword = items[1];
                o.LaunchIniName = items[2];
            }
        }
    } else if (first == QLatin1String("/CST")) {
        o.StdEdition = false;
        o.NetEdition = true;
        o.CommStationRole = true;
    } else if (first == QLatin1String("/ZQW")) {
        o.StdEdition = true;
        o.NetEdition = false;
    } else if (first == QLatin1String("/ZQP")) {
        o.StdEdition = false;
        o.NetEdition = true;
    } else if (first == QLatin1String("/KMW")) {
        o.StdEdition = false;
        o.NetEdition = false;
    } else {
        // The token names the day it was made. A companion program that makes it in the
        // last seconds of a day starts the station on the next, so yesterday's token is
        // taken for a short while after midnight; it is worth no more than that.
        const QString token = UnScr(params[0]);
        const QString day = Copy(token, 3, 7);
        const auto madeOn = [&day](const QDateTime &at) {
            return day == QStringLiteral("RKD") + FormatDateTime(QStringLiteral("ddmm"), at);
        };
        if (madeOn(now) || madeOn(now.addSecs(-HiddenTokenGraceSecs))) {
            o.HiddenLaunch = true;
            o.CurUserID = Copy(token, 11, 12).trimmed();
        }
    }
    return o;
}

QStringList TakeProgramArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // The argument that may be a token: the one after "/WEP", else the first unless it is a
    // switch (the editions' or the toolkit's); the program reads nothing else there.
    int token = -1;
    if (arguments.size() > 2 && arguments[1].compare(QLatin1String("/WEP"), Qt::CaseInsensitive) == 0) token = 2;
    else if (arguments.size() > 1 && !arguments[1].startsWith(QLatin1Char('/')) && !arguments[1].startsWith(QLatin1Char('-'))) token = 1;
    // Every byte of it, up to its end, so the process table shows an empty argument.
    if (token > 0) std::memset(argv[token], 0, std::strlen(argv[token]));
    return arguments;
}

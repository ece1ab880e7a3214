/*
 * Works out what a reader's stored texts mean: which settings its controller type offers, the
 * address, port and retry count packed into Spare3, and how its state is shown. The types are
 * compared through ModelMatches. Spare3 has a fixed layout, the address in the first 17 characters
 * and the retry count in the next two, which the reading functions and Spare3WithRetry must keep
 * alike.
 */
#include "readers/ReaderRecord.h"

#include "comm/wire/LanCipher.h"
#include "core/LocalText.h"
#include "platform/Compat.h"

#include <QRegularExpression>

// A small x in the pattern stands for one character of whatever kind; the rest must agree in
// letter case and length. "OV50x0" fits "OV5010" but not "OV5010L".
bool ModelMatches(const QString &controllerType, const QString &pattern)
{
    const QString t = controllerType.trimmed();
    if (t.size() != pattern.size()) return false;
    for (qsizetype i = 0; i < t.size(); ++i)
        if (pattern[i] != QLatin1Char('x') && pattern[i] != t[i]) return false;
    return true;
}

namespace {
bool anyOf(const QString &type, std::initializer_list<const char *> patterns)
{
    for (const char *p : patterns)
        if (ModelMatches(type, QLatin1String(p))) return true;
    return false;
}
} // namespace

// Starts from the defaults of TReaderCapability and switches off what a type lacks, so a type that
// no branch knows keeps them. On the SQL database only CarPark is worked out.
TReaderCapability ReaderCapabilities(const QString &controllerType, bool sqlDatabase)
{
    const QString t = controllerType.trimmed();
    TReaderCapability c;
    if (sqlDatabase) {
        c.CarPark = anyOf(t, {"PD4000", "PD8000", "OV50x0CX"});
        return c;
    }
    auto off = [](std::initializer_list<bool *> settings) {
        for (bool *b : settings) *b = false;
    };
    // The first match ends the chain. A pattern fits only its own length, so OV50x0, OV50x0L and
    // OV50x0C do not take each other's types; the contains tests accept longer names.
    if (anyOf(t, {"OV5400", "OV5500", "OV5506A", "OV5506B"}) || t.contains(QLatin1String("OV58")) ||
        t.contains(QLatin1String("OV486")))
        off({&c.PinOffset, &c.AntiPBResetTime});
    else if (anyOf(t, {"OV50x4"}))
        off({&c.PinCodeEntry, &c.PinOffset, &c.AntiPBResetTime});
    else if (anyOf(t, {"OV50x0L"}))
        off({&c.PinCodeEntry, &c.PinOffset, &c.AntiPBResetTime});
    else if (anyOf(t, {"OV50x0"}))
        off({&c.PinCodeEntry, &c.AntiPBResetTime});
    else if (anyOf(t, {"OV4500"}))
        off({&c.PinCodeEntry, &c.AntiPBDelay, &c.AntiPBResetTime});
    else if (anyOf(t, {"OV4800"}))
        off({&c.PinOffset, &c.AntiPBDelay, &c.AntiPBResetTime});
    else if (anyOf(t, {"PD4000", "PD8000"})) {
        off({&c.PinCodeEntry, &c.PinOffset, &c.AutoPinTZ, &c.AutoLRTZ, &c.AntiPBDelay});
        c.CarPark = true;
    } else if (anyOf(t, {"OV50x0C", "OV5100C"}))
        off({&c.PinCodeEntry, &c.PinOffset, &c.AutoPinTZ, &c.AutoLRTZ, &c.AntiPBDelay});
    else if (anyOf(t, {"OV4000"}))
        off({&c.PinCodeEntry, &c.PinOffset, &c.AntiPBDelay, &c.AntiPBResetTime});

    // Decided apart from the chain above, so a type needs its own entry here even when a branch
    // has already handled it.
    c.LockReleaseShown = anyOf(t, {"OV4500", "OV4800", "OV8000", "OV5500", "OV5506A", "OV5506B"}) ||
                         t.contains(QLatin1String("OV58")) || t.contains(QLatin1String("OV486")) || IsCompatModel(t);
    c.FloorZones = t.contains(QLatin1String("0L"));
    return c;
}

namespace {
// The address part: the first 17 characters when the retry count follows them.
QString addressPart(const QString &spare3, bool keylockRetry)
{
    // Without the cut the count would run into the port: "abcdefghijkl:4001" fills all 17
    // characters, and with "05" behind it the port would read 40010.
    return keylockRetry ? spare3.left(Spare3AddressWidth) : spare3;
}
} // namespace

QString Spare3Address(const QString &spare3, bool keylockRetry)
{
    return addressPart(spare3, keylockRetry).section(QLatin1Char(':'), 0, 0).trimmed();
}

// Takes up to five digits after the first colon: "host:4001" gives 4001. With no colon, or no
// digit right after it apart from blanks, the default port is returned.
int Spare3Port(const QString &spare3, bool keylockRetry, int defaultPort)
{
    const QString part = addressPart(spare3, keylockRetry);
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    if (colon < 0) return defaultPort;
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d{1,5})"));
    const auto m = digits.match(part.mid(colon + 1));
    return m.hasMatch() ? m.captured(1).toInt() : defaultPort;
}

// Copy counts from 1, so this reads the two characters right behind the address. "05" shows as
// "5", blanks show the default count, and text that is no number is shown as stored.
QString Spare3RetryText(const QString &spare3)
{
    const QString count = Copy(spare3, 18, 2);
    if (count.trimmed().isEmpty()) return QString::number(DefaultKeylockRetry);
    int n = 0;
    if (TryStrToInt(count.trimmed(), n) && n >= 0) return QString::number(n);
    return count;
}

// Takes one or two digits with blanks around them and changes spare3 only when it returns true.
bool Spare3WithRetry(QString &spare3, const QString &retryText)
{
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d{1,2})\\s*$"));
    const auto m = number.match(retryText);
    if (!m.hasMatch()) return false;
    // A longer address (a host name) would lose its end to the count: only blanks or an
    // earlier count may stand beyond the address part.
    static const QRegularExpression oldCount(QStringLiteral("^[ 0-9]{0,2}$"));
    const QString address = spare3.left(Spare3AddressWidth);
    if (!oldCount.match(spare3.mid(Spare3AddressWidth)).hasMatch()) return false;
    // Pads the address to 17 so that the count lands where Spare3RetryText looks: "host" with "5"
    // becomes "host", 13 blanks and "05".
    spare3 = Format(QStringLiteral("%-17s%2.2d"), address, m.captured(1).toInt());
    return true;
}

// Any state other than ALARM and DOWN, a blank one included, gets text 507; without intl the
// stored word is shown.
QString ReaderStateText(const QString &state, bool intl)
{
    const QString s = state.trimmed();
    if (!intl) return s;
    if (s == QLatin1String("ALARM")) return GetIText(892);
    if (s == QLatin1String("DOWN")) return GetIText(893);
    return GetIText(507);
}

// Everything but NORMAL counts, so DOWN and a blank state are marked as well as ALARM.
bool ReaderRowAlarmed(const QString &state) { return state.trimmed() != QLatin1String("NORMAL"); }

/*
 * Formats the bytes of one exchange for display and turns a status reply into a line of named
 * states. The reply is cut at fixed positions into two-digit hex fields, whose bits then select
 * the words shown.
 */
#include "comm/wire/CommViewText.h"

#include "comm/wire/WireText.h"
#include "platform/Compat.h"

QString InOutText(const QByteArray &data)
{
    QString text;
    for (const char ch : data) {
        const quint8 b = static_cast<quint8>(ch);
        if (b < 32) text += QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else text += QChar(b);
    }
    return text;
}

namespace {
QString onOff(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

QString sensorState(int n)
{
    switch (n) {
    case 0: return QStringLiteral("Open");
    case 1: return QStringLiteral("Normal");
    case 2: return QStringLiteral("Reserved");
    case 3: return QStringLiteral("Short");
    default: return QStringLiteral("???");
    }
}
} // namespace

TRISFStatus RISFStatusText(const QString &command, const QString &reply)
{
    if (command == QLatin1String("RI")) {
        // With f1 = 05 and f2 = 02 the text reads S1 On, S2 Off, O1 On, Door Open, Lock.
        const quint8 f1 = HexToByte(Copy(reply, 3, 2)), f2 = HexToByte(Copy(reply, 5, 2));
        return {1, QStringLiteral("RI.FStatus=") + reply + QStringLiteral(", S1=") + onOff(f1 & 4) + QStringLiteral(", S2=") +
                       onOff(f1 & 8) + QStringLiteral(", O1=") + onOff(f2 & 2) + QStringLiteral(", Door=") +
                       (f1 & 1 ? QStringLiteral("Open") : QStringLiteral("Close")) + QLatin1Char(',') +
                       (f2 & 1 ? QStringLiteral("Unlock") : QStringLiteral("Lock"))};
    }
    // Each sensor takes two bits, and bits 4 and 5 are skipped. 4D gives s1 = 1 Normal, s2 = 3
    // Short, s3 = 1 Normal.
    const quint8 a = HexToByte(Copy(reply, 5, 2));
    return {2, QStringLiteral("SF=") + reply + QStringLiteral(", s1=") + sensorState(a & 3) + QStringLiteral(", s2=") +
                   sensorState((a >> 2) & 3) + QStringLiteral(", s3=") + sensorState((a >> 6) & 3)};
}

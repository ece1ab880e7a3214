/*
 * Builds the frames sent to the enrolment units and converts between bytes, hex text and card
 * numbers. A unit command is assembled by EnrolUnitFrame with an XOR check in hex, while a module
 * command is built raw by EnrolModuleBytes with an additive check and then turned into hex text by
 * EnrolModuleFrame. No function keeps state between calls.
 */
#include "devices/enrol/EnrolFrames.h"

namespace EnrolFramesText {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
QByteArray hex2(int v) { return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0'); }
void putLE32(QByteArray &out, quint32 v)
{
    // Lowest byte first: 0x00012345 goes out as 45 23 01 00.
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
} // namespace EnrolFramesText

QByteArray XorCheckHex(const QByteArray &bytes)
{
    quint8 x = 0;
    for (const char c : bytes) x ^= quint8(c);
    return EnrolFramesText::hex2(x);
}

quint8 AdditiveCheck(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (const char c : bytes) sum += quint8(c);
    return quint8(sum & 0xFF);
}

int HexPairToByte(const QByteArray &text)
{
    if (text.size() < 2) return -1;
    const int hi = EnrolFramesText::hexDigit(text[0]), lo = EnrolFramesText::hexDigit(text[1]);
    if (hi < 0 || lo < 0) return -1;
    return hi * 16 + lo;
}

QString HexToCardNo(const QByteArray &hex)
{
    bool ok = false;
    const qulonglong v = hex.toULongLong(&ok, 16);
    // More than eight digits are refused even when the extra ones are leading zeros. "1E240" gives
    // "123456" and "FF" gives "000255".
    if (!ok || hex.size() > 8) return QString();
    return QStringLiteral("%1").arg(v, 6, 10, QLatin1Char('0'));
}

QByteArray BytesToHex(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) out += EnrolFramesText::hex2(quint8(c));
    return out;
}

QByteArray UnitAddressBytes(int unit)
{
    QByteArray out;
    out += char(unit & 0xFF);
    out += char(0);
    return out;
}

QByteArray EnrolUnitFrame(const QString &unit, QChar letter, const QString &card)
{
    QByteArray body = unit.toLatin1().left(2).rightJustified(2, '0');
    body += char(letter.toLatin1());
    if (letter == QLatin1Char('+') || letter == QLatin1Char('-'))
        body += QByteArray::number(card.trimmed().toULongLong(), 16).toUpper().rightJustified(6, '0');
    QByteArray frame;
    frame += char(EnrolFrame::UnitLead1);
    frame += char(EnrolFrame::UnitLead2);
    // The check covers unit, letter and card but not the two lead bytes. For unit 01 and letter C
    // the body is "01C", and 30 ^ 31 ^ 43 = 42 in hex, so "01C42" travels between the leads and
    // CR.
    frame += body + XorCheckHex(body);
    frame += char(EnrolFrame::CR);
    return frame;
}

QByteArray EnrolModuleBytes(int unit, int code, quint32 first, quint32 second)
{
    QByteArray b;
    b += char(0x41);
    b += UnitAddressBytes(unit);
    b += char(code & 0xFF);
    EnrolFramesText::putLE32(b, first);
    EnrolFramesText::putLE32(b, second);
    b += char(code == EnrolCmd::DTP ? EnrolFrame::DtpFlag : 0);
    // Sums the 13 bytes so far, so it must come before the end byte. Unit 1 with UAP and zero
    // parameters gives 41 + 01 + 18 = 5A in hex.
    b += char(AdditiveCheck(b));
    b += char(EnrolFrame::ModuleEnd);
    return b;
}

QByteArray EnrolModuleFrame(int unit, int code, quint32 first, quint32 second)
{
    return BytesToHex(EnrolModuleBytes(unit, code, first, second));
}

QByteArray EnrolTemplateText(const QByteArray &tmpl) { return BytesToHex(tmpl) + "0A"; }

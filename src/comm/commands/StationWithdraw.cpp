/*
 * Builds and reads the withdrawal messages of the station link, for the client's request and the
 * server's answer alike. A request is put together from fixed-width fields, and the parser accepts
 * it only when each field has its full width.
 */
#include "comm/commands/StationWithdraw.h"

#include "core/Conversions.h"
#include "platform/Compat.h"

namespace {
bool plainLetters(const QByteArray &code)
{
    if (code.size() != 2) return false;
    for (const char c : code)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return false;
    return true;
}
// True for an empty array as well; the caller checks the length.
bool withdrawDigits(const QByteArray &b)
{
    for (const char c : b)
        if (c < '0' || c > '9') return false;
    return true;
}
constexpr qsizetype OriginDigits = 12, IdDigits = 11;
} // namespace

QByteArray StationWithdrawRequest(const QString &device, const QByteArray &code)
{
    QString tag = device.left(12);
    // A CR inside the name would end the request early.
    tag.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The literal is split because the hexadecimal escape would otherwise take in the zeros after
    // it.
    return QByteArray("\x02" "00WD") + LinkBytes(Format(QStringLiteral("%12s"), tag)) + code.left(2) + '\r';
}

QByteArray StationWithdrawJobRequest(const QString &device, const QByteArray &code, const QString &origin, const QString &id)
{
    QByteArray request = StationWithdrawRequest(device, code);
    request.chop(1);
    // Both parts are cut but not padded: a shorter origin or id makes a key the parser refuses.
    return request + LinkBytes(origin).left(OriginDigits) + LinkBytes(id).left(IdDigits) + '\r';
}

bool ParseStationWithdraw(const QByteArray &request, TWithdrawRequest &out)
{
    out = TWithdrawRequest{};
    if (request.size() > MaxWithdrawBytes) return false;
    const QByteArray body = request.endsWith('\r') ? request.left(request.size() - 1) : request;
    // Copy counts from 1, so this reads the two bytes after 0x02 and "00".
    if (!body.startsWith('\x02') || Copy(body, 4, 2) != "WD") return false;
    qsizetype next = 0;
    QByteArray field;
    const QString device = LinkField(body, 6, 12, &next, &field);
    if (device.size() != 12) return false;
    for (const QChar c : device)
        if (c.unicode() < 0x20 || c == QChar(0xFFFD)) return false;
    // next counts from 1 too: with a plain ASCII device it is 18, the code starts at index 17 and
    // the key at 19.
    const QByteArray code = body.mid(next - 1, 2);
    if (!plainLetters(code)) return false;
    // Nothing after the code, or a queued job's key.
    const QByteArray key = body.mid(next + 1);
    if (!key.isEmpty() && (key.size() != OriginDigits + IdDigits || !withdrawDigits(key))) return false;
    out.Device = device.trimmed();
    out.Code = LinkText(code);
    out.Origin = LinkText(key.left(OriginDigits));
    out.Id = LinkText(key.mid(OriginDigits));
    // A device of blanks only passes the width check but names nothing, so it is refused with out
    // emptied.
    if (out.Device.isEmpty()) out = TWithdrawRequest{};
    return !out.Device.isEmpty();
}

QByteArray StationWithdrawReply(const QByteArray &deviceField, TWithdrawAnswer answer)
{
    // TWithdrawAnswer::None has no status of its own and goes out as "WN".
    const char *status = answer == TWithdrawAnswer::Withdrawn ? "WD" : answer == TWithdrawAnswer::Running ? "WR" : "WN";
    return '\x06' + deviceField + status + '\r';
}

TWithdrawAnswer StationWithdrawAnswer(const QByteArray &status)
{
    if (status == "WD") return TWithdrawAnswer::Withdrawn;
    if (status == "WR") return TWithdrawAnswer::Running;
    if (status == "WN") return TWithdrawAnswer::NothingWaits;
    return TWithdrawAnswer::None;
}

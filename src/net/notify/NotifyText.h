#pragma once
// The small text transforms of the e-mail and SMS requests: telephone digits, blanks for a
// query, and the station's own keyless parameter encoding that the web-mail page and the
// SMS gateway decode.
//
// The encoding turns every byte into three upper-case hexadecimal digits: a random one r,
// then the byte's high and low halves each exclusive-or r. The result is three times as
// long as the input and differs from call to call; the decoder reads three digits a byte.

#include <QByteArray>
#include <QString>

namespace notify_text {
// The longest parameter either side handles: anything longer is refused, not cut.
inline constexpr qsizetype MaxParamBytes = 64 * 1024;

// The characters "0" to "9" of a telephone number.
QString DigitsOnly(const QString &number);
// Every blank as "%20".
QString BlanksToPercent20(const QString &text);
// The text's UTF-8 bytes encoded; empty (with why) when the text is over MaxParamBytes.
QString EncodeParam(const QString &text, QString *why = nullptr);
// The bytes of an encoded text; false (with why) for a length that is not a multiple of
// three, a character that is not a hexadecimal digit, or more than MaxParamBytes bytes.
bool DecodeParam(const QByteArray &encoded, QByteArray &plain, QString *why = nullptr);
} // namespace notify_text

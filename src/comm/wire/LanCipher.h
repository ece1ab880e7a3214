#pragma once
// The LAN converter's side of the link: the keyed 7-bit character transform of the cipher
// model, the byte rotations of the login answer, which models use it, and the site's
// security code file.

#include "core/IPSecurityCode.h"

#include <QByteArray>
#include <QString>
#include <array>

quint8 Ror7(quint8 x, int n);
quint8 Rol7(quint8 x, int n);
quint8 Ror8(quint8 x, int n);
quint8 Rol8(quint8 x, int n);

// Ciphered form of a character below 128 under the key byte k, and its inverse.
quint8 LanEncChar(quint8 c, quint8 k);
quint8 LanDecChar(quint8 c, quint8 k);

// Version text of the converter model that ciphers its characters (characters 1-6
// "OV4880" and characters 8-10 above "1.0" as text).
bool IsLanCipherModel(const QString &version);
// Models that the card and door commands treat like "OV4800".
bool IsCompatModel(const QString &model);

// True when a frame or received text takes part in the transform: not a login frame
// (first byte 0xE0-0xEF) and not one of the commands the converter passes in clear.
bool LanTransformApplies(const QByteArray &text);
// Outgoing frame: every byte but the final CR below 160 ciphered, the CR replaced by 0xF0.
QByteArray LanCipherFrame(const QByteArray &frame, quint8 key);
// Received text: address bytes 0xD0-0xDF kept, 0xF0 back to CR, the rest deciphered.
QByteArray LanDecipherText(const QByteArray &text, quint8 key);

// The answer to the converter's 8-hex-digit challenge under the site's code (8 hex digits).
QString LanLoginResponse(const QString &challenge, const QString &securityCode);


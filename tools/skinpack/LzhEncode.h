#pragma once
// Packing side of the skin container's LZHUF stream, for the skinpack tool and the tests:
// the station itself only unpacks.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The packed form: u32 little-endian size of plain, then the LZHUF stream of it.
QByteArray LzhPack(const QByteArray &plain);

// One entry of a container: its name as stored and its bytes.
using TSkinPackEntry = QPair<QString, QByteArray>;

// The unpacked container image: version, name list (names joined by CR LF, with a final
// CR LF), size table and data area.
QByteArray SkinContainerImage(const QList<TSkinPackEntry> &entries, quint32 version = 20000);

// Every file of a folder (sorted by name, the INI first), packed into a container.
// False with a reason when the folder cannot be read or holds too many files.
bool PackSkinFolder(const QString &folder, QByteArray &packed, QString &error);

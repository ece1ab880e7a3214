#pragma once
// Writes that are on the disk when they return: the data is flushed and synced, so a crash
// or a power cut right afterwards keeps it. For the few files whose loss loses data, not
// for logs.

#include <QByteArray>
#include <QString>

#include <functional>

// Appends data to the file (made when missing) and syncs it. False with the reason in
// error when the data may not be on disk.
bool AppendDurably(const QString &path, const QByteArray &data, QString *error = nullptr);
// As AppendDurably for a file of lines: a last line left without its end by a crash is
// closed off first with closeTorn (which should make it a line its reader refuses), so the
// lines appended are never merged into it.
bool AppendLinesDurably(const QString &path, const QByteArray &lines, const QByteArray &closeTorn = "\n",
                        QString *error = nullptr);
// Replaces the file's content as one step: a work copy is written and synced, then renamed
// over the file, so a reader finds either the old or the new content.
bool ReplaceDurably(const QString &path, const QByteArray &data, QString *error = nullptr);
// As ReplaceDurably for content that write() puts into the work copy whose path it is given
// (for a library that writes files by name). The work copy is synced and renamed over the
// file when write() succeeds, and removed when it fails; write() gives the reason then.
bool ReplaceDurablyBy(const QString &path, const std::function<bool(const QString &work, QString *error)> &write,
                      QString *error = nullptr);

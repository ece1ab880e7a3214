#pragma once
// At start the station tells a file that was never made (a first start) from one that is
// there but cannot be used: empty, damaged, unreadable or read-only. A file that cannot be
// used is never replaced by a fresh one: a copy is kept beside it under a dated name, the
// operator and the log are told which file it is and what to do, and the start ends.

#include <QString>

#include <stdexcept>

enum class StartFileState { Missing, Usable, Empty, Damaged, Unreadable, ReadOnly };

struct StartFileCheck {
    StartFileState state = StartFileState::Missing;
    QString reason; // plain words, empty for Missing and Usable
    bool usable() const { return state == StartFileState::Missing || state == StartFileState::Usable; }
};

// The local store (the SQLite data file) as far as its bytes and access tell: a missing file
// is a first start; one of no bytes, or not a store at all, is damaged.
StartFileCheck CheckLocalStoreFile(const QString &path);
// A settings file: one of no bytes, or holding bytes no settings file has (control
// characters) or no section at all, is damaged.
StartFileCheck CheckSettingsFile(const QString &path);
// True when an engine message says the store's file itself is damaged.
bool IsDamagedStoreMessage(const QString &message);

// Copies path beside itself as path + ".damaged-" + yyyymmdd-hhnnss (the station's clock),
// private like the file; the name of the copy, or of an earlier copy with the same bytes.
// Empty when no copy could be made.
QString KeepFileAside(const QString &path);

// Ends the start for a file that cannot be used (check not usable): an empty or damaged one is
// kept aside first (KeepFileAside); throws StartFileFault. what names the file's kind.
[[noreturn]] void RefuseStartFile(const QString &what, const QString &path, const StartFileCheck &check);

// The start cannot go on with this file: the message names it, says what is wrong, where
// the copy was kept and what to do.
class StartFileFault : public std::runtime_error {
public:
    StartFileFault(const QString &what, const QString &path, const StartFileCheck &check, const QString &keptAs);
    QString Message() const { return message_; }

private:
    explicit StartFileFault(const QString &message);
    static QString text(const QString &what, const QString &path, const StartFileCheck &check, const QString &keptAs);
    QString message_;
};

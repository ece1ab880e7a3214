/*
 * Judges whether the station's data file and settings file can be used, and ends the start with a
 * message when one cannot. Each check answers a StartFileCheck: accessVerdict settles what any
 * file can fail on, and only then are the bytes looked at. An unusable verdict goes to
 * RefuseStartFile, which sets a copy aside for an empty or damaged file and throws StartFileFault
 * with the finished text. The file under test is only read here, never changed.
 */
#include "core/StartFiles.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {
StartFileCheck verdict(StartFileState state, const QString &reason) { return StartFileCheck{state, reason}; }

// Missing, unreadable or empty: what every kind of file shares. Nothing when the bytes must
// be looked at.
bool accessVerdict(const QString &path, StartFileCheck &out)
{
    // True means out holds the final verdict. The order counts: a folder is turned away before its
    // access or size is asked, and a file that may not be read is called unreadable even when it
    // has no bytes.
    const QFileInfo fi(path);
    if (!fi.exists()) {
        out = verdict(StartFileState::Missing, {});
        return true;
    }
    if (!fi.isFile()) {
        out = verdict(StartFileState::Unreadable, QStringLiteral("it is not a file"));
        return true;
    }
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0) {
        out = verdict(StartFileState::Unreadable, QStringLiteral("it cannot be read (") + ErrnoText() + QLatin1Char(')'));
        return true;
    }
    if (fi.size() == 0) {
        out = verdict(StartFileState::Empty, QStringLiteral("it is empty (0 bytes)"));
        return true;
    }
    return false;
}

// A copy that is this user's alone from its first byte, in place only once whole.
bool copyPrivately(const QString &from, const QString &to)
{
    return ReplaceDurablyBy(to, [&from](const QString &work, QString *error) {
        QFile in(from), out(work);
        const auto failed = [error](const QFile &f) {
            *error = f.errorString();
            return false;
        };
        if (!in.open(QIODevice::ReadOnly)) return failed(in);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return failed(out);
        char buf[65536];
        for (qint64 n; (n = in.read(buf, sizeof buf)) > 0;)
            if (out.write(buf, n) != n) return failed(out);
        // read answers 0 at the end of the file and -1 on a failure, and both end the loop, so
        // only error() tells a whole copy from one cut short.
        if (in.error() != QFileDevice::NoError) return failed(in);
        // Written bytes may still sit in QFile's buffer, so a full disk can show here for the
        // first time.
        if (!out.flush()) return failed(out);
        return true;
    });
}

// An empty answer means the file could not be read to its end, so two empty hashes must not be
// taken for equal. A file of no bytes still has a hash of its own.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return {};
    return h.result();
}
} // namespace

StartFileCheck CheckLocalStoreFile(const QString &path)
{
    StartFileCheck out;
    if (accessVerdict(path, out)) {
        // A store whose pages are all still in its write-ahead file is not empty.
        if (out.state != StartFileState::Empty || QFileInfo(path + QStringLiteral("-wal")).size() == 0) return out;
    } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return verdict(StartFileState::Unreadable, QStringLiteral("it cannot be read (") + f.errorString() + QLatin1Char(')'));
        static const QByteArray kHeader("SQLite format 3\0", 16);
        // A file shorter than 16 bytes gives a shorter array, which cannot equal the header, so it
        // counts as damaged too.
        if (f.read(16) != kHeader) return verdict(StartFileState::Damaged, QStringLiteral("it is not a data file of the station"));
    }
    // For a superuser access() grants writing whatever the mode says, so a file without a single
    // write bit is caught by its permissions first.
    if (!(QFile::permissions(path) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther))
        || ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return verdict(StartFileState::ReadOnly, QStringLiteral("it is read-only, so no transaction could be stored"));
    return verdict(StartFileState::Usable, {});
}

StartFileCheck CheckSettingsFile(const QString &path)
{
    StartFileCheck out;
    if (accessVerdict(path, out)) return out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return verdict(StartFileState::Unreadable, QStringLiteral("it cannot be read (") + f.errorString() + QLatin1Char(')'));
    const QByteArray bytes = f.readAll();
    bool section = false;
    bool atLineStart = true;
    for (const char c : bytes) {
        // char may be signed: without the cast, bytes from 0x80 up would be negative, count as
        // below 0x20 and have accented text refused.
        const auto u = static_cast<unsigned char>(c);
        // Text in any code page: no control characters but tabs and line ends (and the end
        // mark some editors leave).
        if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n' && u != 0x1A) || u == 0x7F)
            return verdict(StartFileState::Damaged, QStringLiteral("it holds bytes that are not text"));
        if (atLineStart && c == '[') section = true;
        // Blanks leave the flag as it is, so "  [Cards]" opens a section while the bracket in
        // "Name=[x]" does not.
        if (c != ' ' && c != '\t') atLineStart = c == '\n' || c == '\r';
    }
    if (!section) return verdict(StartFileState::Damaged, QStringLiteral("it holds no section of settings"));
    return verdict(StartFileState::Usable, {});
}

bool IsDamagedStoreMessage(const QString &message)
{
    return message.contains(QLatin1String("malformed"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("file is not a database"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("file is encrypted or is not a database"), Qt::CaseInsensitive);
}

QString KeepFileAside(const QString &path)
{
    const QFileInfo fi(path);
    const QString prefix = fi.fileName() + QStringLiteral(".damaged-");
    // Empty when path cannot be read, and then no earlier copy is taken as equal. Sizes are
    // compared before hashes, so only a copy of the same length is read through.
    const QByteArray hash = hashOf(path);
    // A start refused again keeps no second copy of the same bytes.
    for (const QFileInfo &kept : fi.dir().entryInfoList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name))
        if (kept.size() == fi.size() && !hash.isEmpty() && hashOf(kept.filePath()) == hash) return kept.filePath();
    const QString aside = fi.dir().filePath(prefix + Now().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (!copyPrivately(path, aside)) return {};
    // The engine's write-ahead file holds the latest pages of a store: it goes with it.
    const QString wal = path + QStringLiteral("-wal");
    if (QFileInfo(wal).size() > 0) copyPrivately(wal, aside + QStringLiteral("-wal"));
    return aside;
}

void RefuseStartFile(const QString &what, const QString &path, const StartFileCheck &check)
{
    // A read-only or unreadable file needs other access rights, not a copy, so only the two states
    // that concern its bytes are kept aside.
    const bool keep = check.state == StartFileState::Empty || check.state == StartFileState::Damaged;
    throw StartFileFault(what, path, check, keep ? KeepFileAside(path) : QString());
}

QString StartFileFault::text(const QString &what, const QString &path, const StartFileCheck &check, const QString &keptAs)
{
    // The three values go into one arg call, which fills them in a single pass: a "%1" inside a
    // path stays as it is.
    QString m = QStringLiteral("The %1 %2 cannot be used: %3.").arg(what, QDir::toNativeSeparators(path), check.reason);
    if (check.state == StartFileState::ReadOnly || check.state == StartFileState::Unreadable)
        return m + QStringLiteral(" Give the station's account read and write access to it, then start the station again.");
    if (!keptAs.isEmpty()) m += QStringLiteral(" A copy of it was kept as %1.").arg(QDir::toNativeSeparators(keptAs));
    else m += QStringLiteral(" No copy of it could be kept.");
    return m + QStringLiteral(" Restore the file from a backup, or remove it to start with a new one, then start the station again.");
}

StartFileFault::StartFileFault(const QString &what, const QString &path, const StartFileCheck &check, const QString &keptAs)
    : StartFileFault(text(what, path, check, keptAs))
{
}

StartFileFault::StartFileFault(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}

/*
 * Chooses the table files of a backup and computes how they are laid out on disks, without
 * touching a file itself. PlanBackupDisks turns names and sizes into sorted entries, cuts large
 * splittable files into pieces and groups the entries into disks; ListText writes the plan out as
 * text. ParseBackupList reads the same text back for a restore and checks it line by line, so a
 * change to the layout has to be made in both.
 */
#include "reports/backup/BackupPlan.h"

#include <algorithm>

namespace backupplan {

// A name a list may carry: a plain file name, no folder, nothing that climbs out.
bool plainName(const QString &n)
{
    if (n.isEmpty() || n.size() > 255 || n == QLatin1String(".") || n == QLatin1String("..")) return false;
    for (const QChar c : n)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20) return false;
    // Two dots are refused anywhere in the name, so a..b is turned down as well as a path that
    // climbs.
    return !n.contains(QLatin1String(".."));
}

// Cuts the text at line feeds and takes one carriage return off each line, so both line endings
// read alike. Blank lines at the end are dropped, but one in the middle stays and counts as a line
// for the parsers.
QStringList linesOf(const QByteArray &text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Returns false in every case, so a parser can set the reason and leave in one statement; error
// may be null.
bool fail(QString *error, const QString &why)
{
    if (error) *error = why;
    return false;
}

bool readCount(const QString &line, int max, int &out)
{
    bool ok = false;
    const int v = line.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > max) return false;
    out = v;
    return true;
}

} // namespace backupplan

const QList<TBackupGroup> &BackupGroups()
{
    // Each table is one file of its own, which holds its indexes as well.
    const auto files = [](std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *n : names) out << QString::fromLatin1(n) + QStringLiteral(".db");
        return out;
    };
    // Built once, on the first call. The position of a group is its index in the callers' flag
    // lists, and TTableBackup takes the last one for the system parameters, so a new group must
    // not go at the end.
    static const QList<TBackupGroup> groups{
        {34, QStringLiteral("System Operators"), files({"sysopr"}), files({"IntSysOp"}), false},
        {72, QStringLiteral("Departments"), files({"user1"}), {}, false},
        {94, QStringLiteral("Timer/Time Zone"), files({"timers", "tzones"}), {}, false},
        {36, QStringLiteral("Holidays"), files({"holdate"}), {}, false},
        {43, QStringLiteral("Output Points"), files({"output"}), {}, false},
        {42, QStringLiteral("Sensor Input"), files({"input"}), {}, false},
        {26, QStringLiteral("Access Levels"), files({"Acclvl", "Accmain"}), {}, false},
        {28, QStringLiteral("Floor Zone/Access"), files({"FAcclvl", "FAccmain", "flrzone"}), {}, false},
        {84, QStringLiteral("Readers"), files({"rdrmain", "rdr_area"}), {}, false},
        {23, QStringLiteral("Card Holders"), files({"cards"}), files({"IntCards"}), true},
        {73, QStringLiteral("Job Titles"), files({"user2"}), {}, false},
        {95, QStringLiteral("System Parameters"), files({"syspara", "profile", "flrplan", "flrdet"}), {}, false},
    };
    return groups;
}

QStringList BackupGroupFiles(const QList<bool> &checked, bool folderCopy)
{
    QStringList out;
    for (int i = 0; i < BackupGroups().size(); ++i) {
        if (!checked.value(i)) continue;
        out << BackupGroups().at(i).Files;
        if (folderCopy) out << BackupGroups().at(i).FolderExtra;
    }
    return out;
}

QString BackupPieceName(const QString &name, int piece) { return QLatin1Char('_') + QString::number(piece) + name; }

QStringList TBackupPlan::DiskFiles(int disk) const
{
    QStringList out;
    if (disk < 1 || disk > Disks.size()) return out;
    const auto [first, last] = Disks.at(disk - 1);
    for (int i = first; i <= last; ++i) out << EntryName(i - 1);
    return out;
}

QByteArray TBackupPlan::ListText() const
{
    QByteArray t = QByteArray::number(DiskCount()) + "\r\n";
    // Two four-digit numbers without a gap: entries 1 to 12 become 00010012.
    for (const auto &[first, last] : Disks) t += QStringLiteral("%1%2").arg(first, 4, 10, QLatin1Char('0')).arg(last, 4, 10, QLatin1Char('0')).toLatin1() + "\r\n";
    t += QByteArray::number(Split.size()) + "\r\n";
    for (const QString &s : Split) t += s.toUtf8() + "\r\n";
    for (int i = 0; i < Entries.size(); ++i) t += EntryName(i).toUtf8() + "\r\n";
    return t;
}

TBackupPlan PlanBackupDisks(const QList<TPlanFile> &files)
{
    TBackupPlan p;
    // The size is padded to eight digits so that sorting as text sorts by size: 200000 becomes
    // 00200000 and stands before 01400000.
    const auto entry = [](qint64 size, const QString &name) { return QStringLiteral("%1").arg(size, 8, 10, QLatin1Char('0')) + name; };
    for (const TPlanFile &f : files) {
        p.Total += f.Size;
        if (f.Splits && f.Size > BackupDiskBytes) {
            // A file of 3000000 bytes gives full = 2, rest = 200000 and pieces = 3; a file of
            // exactly one disk is not cut.
            const int full = int(f.Size / BackupDiskBytes);
            const qint64 rest = f.Size % BackupDiskBytes;
            const int pieces = full + (rest > 0 ? 1 : 0);
            p.Split << QStringLiteral("%1").arg(pieces, 2, 10, QLatin1Char('0')) + f.Name;
            for (int k = 1; k <= full; ++k) p.Entries << entry(BackupDiskBytes, BackupPieceName(f.Name, k));
            if (rest > 0) p.Entries << entry(rest, BackupPieceName(f.Name, pieces));
        } else {
            p.Entries << entry(f.Size, f.Name);
        }
    }
    std::sort(p.Entries.begin(), p.Entries.end());
    qint64 sum = 0;
    int first = 1;
    for (int i = 0; i < p.Entries.size(); ++i) {
        // Entries of 300000, 600000 and 700000 bytes: the first two make 900000, the third would
        // make 1600000, so disk 1 gets the range 1 to 2 and disk 2 starts at entry 3.
        const qint64 size = p.Entries.at(i).left(8).toLongLong();
        // A disk that holds something already takes no entry that would overfill it.
        if (i + 1 > first && sum + size > BackupDiskBytes) {
            p.Disks << qMakePair(first, i);
            first = i + 1;
            sum = 0;
        }
        sum += size;
    }
    // The loop closes a disk only when the next one starts, so the last is closed here. With no
    // files this gives one disk with the empty range 1 to 0.
    p.Disks << qMakePair(first, int(p.Entries.size()));
    return p;
}

// Reads in the order ListText writes: disk count, ranges, split count, split files, entry names.
// After false the list may be partly filled and must not be used.
bool ParseBackupList(const QByteArray &text, TBackupList &list, QString *error)
{
    using backupplan::fail;
    list = {};
    if (text.size() > MaxBackupListBytes) return fail(error, QStringLiteral("The backup list is too large."));
    const QStringList lines = backupplan::linesOf(text);
    int at = 0;
    if (lines.isEmpty() || !backupplan::readCount(lines.at(at++), MaxBackupDisks, list.DiskCount) || list.DiskCount < 1)
        return fail(error, QStringLiteral("The backup list has no disk count."));
    for (int k = 0; k < list.DiskCount; ++k) {
        if (at >= lines.size()) return fail(error, QStringLiteral("The backup list is truncated."));
        const QString l = lines.at(at++).trimmed();
        bool ok1 = false, ok2 = false;
        const int first = l.left(4).toInt(&ok1), last = l.mid(4, 4).toInt(&ok2);
        if (l.size() != 8 || !ok1 || !ok2 || first < 1 || last < first) return fail(error, QStringLiteral("The backup list has a bad disk line."));
        // Ranges must join without gap or overlap: after 1 to 3 the next has to begin at 4. The
        // entry count below rests on this.
        if (!list.Disks.isEmpty() && first != list.Disks.last().second + 1) return fail(error, QStringLiteral("The backup list's disks do not follow on."));
        if (list.Disks.isEmpty() && first != 1) return fail(error, QStringLiteral("The backup list's disks do not follow on."));
        list.Disks << qMakePair(first, last);
    }
    int splits = 0;
    if (at >= lines.size() || !backupplan::readCount(lines.at(at++), 10000, splits)) return fail(error, QStringLiteral("The backup list is truncated."));
    for (int i = 0; i < splits; ++i) {
        if (at >= lines.size()) return fail(error, QStringLiteral("The backup list is truncated."));
        const QString l = lines.at(at++);
        bool ok = false;
        const int pieces = l.left(2).toInt(&ok);
        const QString name = l.mid(2);
        if (!ok || pieces < 1 || !backupplan::plainName(name)) return fail(error, QStringLiteral("The backup list has a bad split entry."));
        list.Split << qMakePair(pieces, name);
    }
    // The ranges run on from 1, so the last number of the last disk is also the number of names to
    // come.
    const int entries = list.Disks.last().second;
    for (int i = 0; i < entries; ++i) {
        if (at >= lines.size()) return fail(error, QStringLiteral("The backup list is truncated."));
        const QString name = lines.at(at++);
        if (!backupplan::plainName(name)) return fail(error, QStringLiteral("The backup list names a bad file."));
        list.Names << name;
    }
    if (at != lines.size()) return fail(error, QStringLiteral("The backup list has lines past its end."));
    // Every piece of a split file must be in the set.
    for (const auto &[pieces, name] : list.Split)
        for (int k = 1; k <= pieces; ++k)
            if (!list.Names.contains(BackupPieceName(name, k), Qt::CaseInsensitive))
                return fail(error, QStringLiteral("The backup list misses a piece of ") + name + QLatin1Char('.'));
    return true;
}

// names is cleared first and filled as the lines pass, so after false it may hold a part of them.
bool ParseDiskList(const QByteArray &text, QStringList &names, QString *error)
{
    names.clear();
    if (text.size() > MaxBackupListBytes) return backupplan::fail(error, QStringLiteral("The disk list is too large."));
    for (const QString &l : backupplan::linesOf(text)) {
        if (!backupplan::plainName(l)) return backupplan::fail(error, QStringLiteral("The disk list names a bad file."));
        names << l;
    }
    return true;
}

#include "cards/CardImport.h"

#include "platform/PrivateFile.h"
#include "platform/DurableFile.h"

#include "access/ImportedCards.h"
#include "access/ScheduledImports.h"
#include "cards/CardFile.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LongWork.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "platform/AsideRows.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringView>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {
constexpr qint64 kMaxCardFileBytes = qint64(256) << 20;
constexpr int kMaxCardLineChars = 4096;
// Refused lines written one by one to the log and the audit trail in one run; a file of
// garbage is told there by one closing count, and in full in the window.
constexpr int kMaxRecordedRefusals = 100;
// Lines in a row that the database would not store: the run stops rather than refuse the rest.
constexpr int kMaxFailuresInARow = 10;

// A photo name names a picture beside the file and one in the photo folder, never a path
// that leads elsewhere.
bool photoNameAcceptable(const QString &file)
{
    return !file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')) && file != QLatin1String(".") && file != QLatin1String("..");
}
}

// One slice of an import: what it shows and copies once its transaction is stored.
struct TCardImport::Slice {
    TImportedCardWriter &writer;
    const TCardFileSettings &settings;
    QStringList memo;
    QList<QPair<QString, QString>> photos; // staff number, photo file name
    int refused = 0;
    int recorded = 0; // refusals written to the log and the audit trail
};

TCardImport::TCardImport(StationDb &db) : db_(db) {}

void TCardImport::memo(const QString &line)
{
    Memo << line;
    if (MemoAdded) MemoAdded(line);
}

void TCardImport::photo(const QString &folder, const QString &staff, const QString &file)
{
    if (file.isEmpty() || !photoNameAcceptable(file)) return;
    const QString source = folder + file;
    if (!QFile::exists(source)) return;
    if (MapsInDB()) {
        if (!(Hooks.LoadCardPhoto && Hooks.LoadCardPhoto(staff, source)))
            err_log(QStringLiteral("<ImportCard> Photo not stored: ") + source);
        return;
    }
    const QString photos = HolderPhotoFolder();
    QDir().mkpath(photos);
    // A photo already in the folder is kept.
    if (FileExistsNoCase(photos + file)) return;
    // A copy takes the source's mode: a holder's picture is kept to the station's user.
    if (!QFile::copy(source, photos + file)) err_log(QStringLiteral("<ImportCard> Photo not copied: ") + source);
    else KeepFilePrivate(photos + file, QString(), false);
}

void TCardImport::joinQuotedLineBreaks(QStringList &lines)
{
    // A field in double quotes may hold a line break (the export writes a name with one so):
    // its line goes on in the next ones. They are read as one line, counted as the lines
    // they are; the lines taken into it are left empty, which imports nothing. A quote that
    // stays open to the end of the file or past the longest line is left as it was, and its
    // line is refused as cut short.
    QStringList fields;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(QLatin1Char(',')) || SplitCardFileFields(lines.at(i), fields)) continue;
        QString joined = lines.at(i);
        qsizetype last = -1;
        for (qsizetype j = i + 1; j < lines.size() && joined.size() <= kMaxCardLineChars; ++j) {
            joined += QLatin1Char('\n') + lines.at(j);
            if (SplitCardFileFields(joined, fields)) {
                last = j;
                break;
            }
        }
        if (last < 0) continue;
        bool bad = false;
        for (qsizetype j = i; j <= last; ++j) {
            bad = badLines_.remove(int(j + 1)) || bad;
            if (j > i) lines[j].clear();
        }
        if (bad) badLines_.insert(int(i + 1));
        lines[i] = joined;
        i = last;
    }
}

void TCardImport::refuse(Slice &slice, int n, const QString &reason, bool shown)
{
    const QString text = QString::number(n) + QStringLiteral(": ") + reason;
    if (!shown) slice.memo << text;
    ++slice.refused;
    if (slice.recorded >= kMaxRecordedRefusals) return;
    ++slice.recorded;
    TryErrLog(QStringLiteral("<ImportCard> Line refused ") + text);
    if (Hooks.WriteToAuditTrail) Hooks.WriteToAuditTrail(QStringLiteral("Import.Refused"), text);
}

bool TCardImport::importLine(Slice &slice, int n, const QString &line)
{
    if (badLines_.contains(n)) {
        refuse(slice, n, QStringLiteral("Not valid ") + encoding_ + QStringLiteral(" text: ") + ShownExcerpt(line));
        return true;
    }
    if (line.size() > kMaxCardLineChars) {
        refuse(slice, n, QStringLiteral("Line too long"));
        return true;
    }
    if (line.contains(QLatin1Char(','))) DText(10, QStringLiteral("CImp: ") + ShownExcerpt(line, 200));
    const TCardFileLine parsed = ParseCardFileLine(line, slice.settings);
    switch (parsed.Result) {
    case TCardFileLine::TooFewFields:
        refuse(slice, n, QStringLiteral("Invalid Card import format: ") + ShownExcerpt(line));
        return true;
    case TCardFileLine::CutShort:
        refuse(slice, n, QStringLiteral("Line cut short (a quote is not closed): ") + ShownExcerpt(line));
        return true;
    case TCardFileLine::ShortLine:
        refuse(slice, n, QStringLiteral("Line too short: ") + ShownExcerpt(line));
        return true;
    case TCardFileLine::InvalidCard:
        refuse(slice, n, QStringLiteral("Invalid Card: ") + ShownExcerpt(parsed.CardField));
        return true;
    case TCardFileLine::InvalidStaff:
        refuse(slice, n, QStringLiteral("Invalid Staff Number: ") + ShownExcerpt(line));
        return true;
    case TCardFileLine::Ok:
        break;
    }
    TImportedCard c = parsed.Card;
    // A name or text is one line on every face: one that holds a line break (a quoted field
    // over two lines) or another control character is refused with its line, as the windows
    // and the web refuse it.
    for (const QString *text : {&c.Staff, &c.Name, &c.LastName, &c.Dept, &c.Position, &c.User4, &c.AccessLevel, &c.Photo, &c.FloorAccess,
                                &c.UF1, &c.UF2, &c.UF3, &c.UF4})
        if (!IsOneLineText(*text)) {
            refuse(slice, n, NotOneLineMessage(ShownExcerpt(*text)));
            return true;
        }
    DText(10, QStringLiteral("Opcode=") + ShownExcerpt(c.Op, 4));
    const bool add = c.Op == QLatin1String("A");
    if (add) {
        // A date that is no date refuses the line before anything of it is written.
        const QString fault = ImportedCardDateFault(c);
        if (!fault.isEmpty()) {
            refuse(slice, n, fault);
            return true;
        }
        // The holder is taken without a photo name that leads out of its folder.
        if (!photoNameAcceptable(c.Photo)) {
            const QString text = QString::number(n) + QStringLiteral(": Photo name refused: ") + ShownExcerpt(c.Photo);
            slice.memo << text;
            TryErrLog(QStringLiteral("<ImportCard> ") + text);
            c.Photo.clear();
        }
    }
    const quint64 failed = db_.FailedStatements();
    try {
        if (c.Op == QLatin1String("D")) slice.writer.DeleteCard(n, c);
        else if (add) {
            // A card another holder has refuses the line: it is counted and logged with the
            // others (the window shows it already).
            QString clash;
            if (!slice.writer.AddCard(n, c, &clash)) refuse(slice, n, clash, true);
            else if (!c.Photo.isEmpty()) slice.photos << qMakePair(c.Staff, c.Photo);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<ImportCard> line ") + QString::number(n) + QStringLiteral(": ") + ExceptionText(e));
        return false;
    }
    return db_.FailedStatements() == failed;
}

bool TCardImport::ImportCards(const QString &fileName, bool showMissing)
{
    LastRun = {};
    if (!QFile::exists(fileName)) {
        if (showMissing) {
            if (IntlMode) CMessageDlg(GetIText(583) + QStringLiteral(" : ") + fileName, CmsgOkOnly);
            else MsgBox::Inform(EditionName, QStringLiteral("File not found : ") + fileName);
        }
        return false;
    }
    if (running_) {
        // The sends and the window's slices let other work run: a second import waits.
        memo(QStringLiteral("Another card import is running; ") + fileName + QStringLiteral(" was not read."));
        LastRun.Run = TCardFileRun::Busy;
        return false;
    }
    running_ = true;
    const struct Done {
        ~Done() { running_ = false; }
    } done;
    Cancel = false;
    LastRun.Run = TCardFileRun::Stopped;
    QStringList lines;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        // A card file of a whole site is a few megabytes; anything far beyond is no card file
        // and would only fill the memory.
        if (file.size() > kMaxCardFileBytes)
            throw std::runtime_error(QStringLiteral("the file is larger than %1 MB").arg(kMaxCardFileBytes >> 20).toStdString());
        // Each line is read on its own: one line of bytes not valid in the file's encoding is
        // refused by itself and never changes how the others read.
        TDecodedLines decoded = DecodeTextFileLines(file.readAll());
        file.close();
        lines = std::move(decoded.Lines);
        badLines_ = QSet<int>(decoded.Bad.cbegin(), decoded.Bad.cend());
        encoding_ = decoded.Encoding;
        joinQuotedLineBreaks(lines);
    } catch (const std::exception &e) {
        const QString refused = QStringLiteral("Import refused, no line was read: ") + ExceptionText(e);
        memo(refused);
        TryErrLog(QStringLiteral("<ImportCard>") + refused);
        return false;
    }
    const int total = int(lines.size());
    LastRun.Lines = total;
    TCardFileSettings settings = TCardFileSettings::FromGlobals();
    settings.FileEncoding = encoding_;
    TImportedCardWriter writer(db_, TImportedCardWriter::Source::File);
    writer.Audit = Hooks.WriteToAuditTrail;
    const QString folder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    int refused = 0, recorded = 0, next = 0, failuresInARow = 0;
    const bool server = db_.Kind() == DbKind::Server;
    // The cards whose jobs this run queued, in transactions that were stored.
    QSet<QString> queued;
    int analyzeAt = 1000;
    QString stop;
    bool cancelled = false;
    TProgressPace shown;
    const auto keep = [&](Slice &slice) {
        refused = slice.refused;
        recorded = slice.recorded;
        for (const QString &line : std::as_const(slice.memo)) memo(line);
        for (const auto &[staff, file] : std::as_const(slice.photos)) photo(folder, staff, file);
    };
    const auto newSlice = [&]() {
        Slice slice{writer, settings, {}, {}, refused, recorded};
        return slice;
    };
    // Each slice is one transaction: a slice the database would not store whole is taken
    // again a line at a time, so every line is either in, with its progress line, or shown
    // as refused.
    while (next < total && stop.isEmpty()) {
        const int from = next;
        Slice slice = newSlice();
        writer.Memo = [&slice](const QString &line) { slice.memo << line; };
        bool stored = true;
        {
            TDbTransaction tx(db_);
            QElapsedTimer clock;
            clock.start();
            while (next < total && next - from < SliceLines && (next == from || clock.elapsed() < SliceMs)) {
                ++next;
                if (!importLine(slice, next, lines[next - 1])) {
                    stored = false;
                    break;
                }
            }
            if (stored) stored = tx.TryCommit(QStringLiteral("<ImportCard>"));
        }
        if (stored) {
            keep(slice);
            queued.unite(writer.TakeQueued());
            failuresInARow = 0;
            // The server plans each kept statement once for the tables as they were: a table
            // that began empty would go on being read whole for every line. Its statistics are
            // renewed as it grows (each time it has doubled), and the statements planned anew.
            if (server && next >= analyzeAt) {
                TQuery q(db_.Database1.DatabaseName);
                db_.RunSQL(q, QStringLiteral("analyze ") + writer.Table + QStringLiteral(", cardmgmt"), false);
                analyzeAt = next * 2;
            }
        } else {
            writer.ForgetListed();
            writer.TakeQueued();
            for (int i = from; i < next; ++i) {
                Slice one = newSlice();
                writer.Memo = [&one](const QString &line) { one.memo << line; };
                bool ok = false;
                {
                    TDbTransaction tx(db_);
                    ok = importLine(one, i + 1, lines[i]) && tx.TryCommit(QStringLiteral("<ImportCard>"));
                }
                if (ok) {
                    keep(one);
                    queued.unite(writer.TakeQueued());
                    failuresInARow = 0;
                    continue;
                }
                writer.ForgetListed();
                writer.TakeQueued();
                Slice no = newSlice();
                refuse(no, i + 1, QStringLiteral("Not stored: the database refused the line (see the log)"));
                keep(no);
                if (++failuresInARow >= kMaxFailuresInARow) {
                    stop = QStringLiteral("the database stores no line");
                    next = i + 1;
                    break;
                }
            }
        }
        writer.Memo = nullptr;
        if (Progress && shown.Due()) Progress(next, total);
        if (Yield) Yield();
        if (Cancel && next < total && stop.isEmpty()) {
            cancelled = true;
            break;
        }
    }
    if (Progress) Progress(next, total);
    LastRun.Read = next;
    LastRun.Refused = refused;
    if (refused > recorded) {
        const QString more = QString::number(refused - recorded) + QStringLiteral(" more refused lines are shown in the import window only");
        TryErrLog(QStringLiteral("<ImportCard> ") + more);
        if (Hooks.WriteToAuditTrail) Hooks.WriteToAuditTrail(QStringLiteral("Import.Refused"), more);
    }
    const QString counts = QString::number(next) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" lines read, ") +
                           QString::number(refused) + QStringLiteral(" of them refused");
    QString summary;
    if (!stop.isEmpty()) summary = QStringLiteral("Import stopped at line ") + QString::number(next) + QStringLiteral(": ") + stop + QStringLiteral("; ") + counts + QStringLiteral("; the lines after it were not read.");
    else if (cancelled) summary = QStringLiteral("Import cancelled after line ") + QString::number(next) + QStringLiteral(": ") + counts + QStringLiteral("; the lines after it were not read.");
    else summary = QStringLiteral("Import done: ") + counts + QLatin1Char('.');
    memo(summary);
    TryErrLog(QStringLiteral("<ImportCard> ") + ShownExcerpt(fileName, 200) + QStringLiteral(": ") + summary);
    bool result = false;
    // A client carries out the jobs of its own lines only: the other jobs of the shared table
    // are its server's, which may be sending them at this very moment.
    const bool client = NetEdition && StationRole == QLatin1String("C");
    const std::optional<QSet<QString>> own = client ? std::optional<QSet<QString>>(queued) : std::nullopt;
    if (stop.isEmpty() && !cancelled) {
        LastRun.Run = TCardFileRun::ReadThrough;
        result = true;
        if (IniCfg.Options.AutoInsDelImportedCards) result = CardJobs && cardJobsOnLine(QStringLiteral("imported card jobs"), false, own);
    }
    // Access the stored lines took away reaches the controllers now, whatever the option and
    // however the run ended.
    if ((!IniCfg.Options.AutoInsDelImportedCards || LastRun.Run != TCardFileRun::ReadThrough) && CardJobs)
        cardJobsOnLine(QStringLiteral("imported removals"), true, own);
    if (client && next > 0 && Hooks.RefreshMap) Hooks.RefreshMap();
    return result;
}

bool TCardImport::cardJobsOnLine(const QString &what, bool revocationsOnly, const std::optional<QSet<QString>> &onlyCards)
{
    const bool result = CardJobs->CarryOutOnLine(Line, what, revocationsOnly, onlyCards);
    if (Line) DText(10, QStringLiteral("<ImportCard> ") + what + QStringLiteral(" go to the controllers as a job on the line"));
    return result;
}

int TCardImport::ExportCards(const QString &fileName)
{
    if (QFile::exists(fileName)) {
        const QString question = InIntern(817, QStringLiteral("File exists")) + QStringLiteral(" : ") + fileName + QStringLiteral(", ") +
                                 InIntern(818, QStringLiteral("overwrite")) + QStringLiteral(" ?");
        if (!MsgBox::AskYesNo(EditionName, question, MsgBox::NoByDefault)) return -1;
    }
    try {
        int count = 0;
        {
            TQuery q(db_.Database1.DatabaseName);
            db_.RunSQL(q, QStringLiteral("select count(*) from cards"), true);
            count = q.Fields(0).AsInteger();
        }
        // The holders are read on a thread and a connection of their own and written as they
        // come: a large site's never gather in memory and the station goes on meanwhile.
        static const char *const columns[] = {"staff_number", "card_number", "name",          "user1",       "user2",  "user4",
                                              "pin",          "access_level", "starting_date", "expiry_date", "spare1", "floor_access"};
        TAsideRows::Shape shape;
        for (const char *c : columns) shape.Columns << QLatin1String(c);
        TAsideRows holders(db_.Database1.Handle(), {{QStringLiteral("select * from cards"), {}}}, shape);
        const bool server = db_.Kind() == DbKind::Server;
        const auto date = [server](const QString &value) {
            const QString t = value.trimmed();
            if (server || t.isEmpty()) return t.isEmpty() ? QString() : value;
            // The form the local tables keep ("yyyy-mm-dd", a time perhaps after it) is taken
            // apart directly: the general reading of a date costs more than the rest of a line.
            if (t.size() >= 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-') &&
                (t.size() == 10 || t.at(10) == QLatin1Char(' ') || t.at(10) == QLatin1Char('T'))) {
                const QStringView v(t);
                bool y = false, m = false, d = false;
                const QDate day(v.first(4).toInt(&y), v.sliced(5, 2).toInt(&m), v.sliced(8, 2).toInt(&d));
                if (y && m && d && day.isValid()) {
                    QString digits;
                    digits.reserve(8);
                    digits.append(v.first(4)).append(v.sliced(5, 2)).append(v.sliced(8, 2));
                    return digits;
                }
            }
            TField f;
            f.Value = value;
            return f.AsDateTime().date().toString(QStringLiteral("yyyyMMdd"));
        };
        // Written aside and put in place at the end, so a failed run leaves the old file.
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
        KeepOpenFilePrivate(out.handle(), fileName);
        // A line the disk takes only in part fails the export with the system's reason.
        TWholeWrites whole(out);
        // At the long-work pace the count is shown and the station's events run; a cancel
        // leaves the file as it was.
        Cancel = false;
        TLongWork work;
        work.Progress = [this](qint64 done, qint64 total) {
            if (Progress) Progress(int(done), int(total));
            if (Yield) Yield();
        };
        work.Cancelled = [this] { return Cancel; };
        const auto cancelled = [&](int i) {
            out.cancelWriting();
            memo(QStringLiteral("Export cancelled after ") + QString::number(i) + QStringLiteral(" of ") + QString::number(count)
                 + QStringLiteral(" cards; the file was not written."));
            return -1;
        };
        // Lines are gathered and written a few tens of kilobytes at a time; the file's bytes
        // are those of each line in turn.
        QString lines;
        const auto writeLines = [&] {
            const QByteArray bytes = lines.toUtf8();
            lines.resize(0);
            if (whole.write(bytes) != bytes.size()) {
                out.cancelWriting();
                throw std::runtime_error(whole.errorString().toStdString());
            }
        };
        const QString ofCount = QStringLiteral(" of ") + QString::number(count) + QStringLiteral(": ");
        QString progress;
        int i = 0;
        TAsideRows::Block block;
        for (;;) {
            const TAsideRows::Got got = holders.TakeBlock(block, 50);
            if (got == TAsideRows::Got::End) break;
            if (got == TAsideRows::Got::NotYet) {
                if (!work.Wait()) return cancelled(i);
                continue;
            }
            for (size_t r = 0; r < block.Rows(); ++r) {
                ++i;
                const auto text = [&block, r](int column) { return block.Text(r, size_t(column)); };
                TCardFileRow row{text(0), text(1), text(2), text(3), text(4),        text(5),
                                 text(6), text(7), date(text(8)), date(text(9)), text(10), text(11)};
                progress.setNum(i);
                progress.append(ofCount).append(row.Staff).append(QLatin1Char(' ')).append(row.Name);
                memo(progress);
                AppendCardFileExportLine(lines, row);
                lines += QLatin1String("\r\n");
                if (lines.size() >= 32 * 1024) writeLines();
                if (!work.Step(i, std::max(i, count))) return cancelled(i);
            }
        }
        writeLines();
        if (const QString why = holders.Error(); !why.isEmpty()) {
            out.cancelWriting();
            throw std::runtime_error(why.toStdString());
        }
        count = i;
        if (Progress) Progress(i, count);
        if (QString why; !CommitWhole(out, &why)) throw std::runtime_error(why.toStdString());
        MsgBox::Inform(EditionName, QString::number(count) + QLatin1Char(' ') + InIntern(713, QStringLiteral("Cards Exported")) + QLatin1Char('.'));
        return count;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<ExportCards>") + ExceptionText(e));
        memo(QStringLiteral("Export failed: ") + ExceptionText(e) + QStringLiteral("; the file was not written."));
        return -1;
    }
}

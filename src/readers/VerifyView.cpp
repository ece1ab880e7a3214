/*
 * Reads the verify table as rows, gives each error code its remark and colour, and turns the rows
 * into commands that bring one reader in line with the database. CorrectErrors takes one snapshot
 * through select and hands it first to the removal pass, then to the install pass; each card goes
 * out through DeleteOneCard or InstallOneCard and from there through send. TransferUnknownCards is
 * a separate path that writes the code "3" rows to a list file, has it imported and counts what
 * arrived. Reader has to be set before a correction, since the commands and the controller lookup
 * go by it.
 */
#include "readers/VerifyView.h"

#include "access/ImportedCards.h"
#include "comm/commands/CardProgress.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/PrivateFile.h"

#include <QSaveFile>
#include <QSet>

// Built on the first call and shared by reference. A TVerifyView keeps its own copy of the
// services it is given, so one set here later does not reach a view that already exists.
TVerifyServices &VerifyServices()
{
    static TVerifyServices services;
    return services;
}

// The comparison is exact, which is why select trims Error. An empty or unknown code falls through
// to the last remark, just like "4".
QString VerifyRemark(const QString &code)
{
    if (code == QLatin1String("0")) return QStringLiteral("OK");
    if (code == QLatin1String("1")) return QStringLiteral("Wrong Time Zone");
    if (code == QLatin1String("2")) return QStringLiteral("Card Not Found");
    if (code == QLatin1String("3")) return QStringLiteral("Card Not Defined");
    if (code == QLatin1String("9")) return {};
    return QStringLiteral("Card Not in Reader");
}

QColor VerifyColour(const QString &code, const QColor &textColour)
{
    if (code == QLatin1String("1")) return QColor(Qt::red);
    if (code == QLatin1String("2")) return QColor(0, 255, 0); // lime
    if (code == QLatin1String("3")) return QColor(Qt::yellow);
    if (code == QLatin1String("4")) return QColor(0, 255, 255); // aqua
    return textColour;
}

// Card 1234 with firstLastNames gives "A,1234,1234,Card1234,,NA,NA"; the empty field is left out
// when only tenDigit is set. The fixed layout is the "A" and columns of 12, 6, 20, 25 and 25, 89
// characters in all, and its six-wide column has no room for ten digits.
QString UnknownCardLine(const QString &card, bool tenDigit, bool firstLastNames)
{
    const QString name = QStringLiteral("Card") + card;
    if (tenDigit || firstLastNames) {
        QStringList fields{QStringLiteral("A"), card, card, name};
        if (firstLastNames) fields << QString(); // last name
        fields << QStringLiteral("NA") << QStringLiteral("NA");
        return fields.join(QLatin1Char(','));
    }
    return QStringLiteral("A") + Format(QStringLiteral("%-12s%6s%-20s%-25s%-25s"), card, card, name, QStringLiteral("NA"),
                                        QStringLiteral("NA"));
}

TVerifyView::TVerifyView(StationDb &db, TVerifyServices services) : db_(db), services_(std::move(services)) {}

bool TVerifyView::server() const { return db_.Kind() == DbKind::Server; }

// Quoted because USER is a reserved word in SQL. Both sources must offer the columns that select
// reads.
QString TVerifyView::table() const { return server() ? QStringLiteral("userview") : QStringLiteral("\"USER\""); }

// The where text is pasted into the statement as it stands, so values belong in params. When
// RunSQL returns false the list comes back empty, which callers treat like a table without rows.
QList<VerifyRow> TVerifyView::select(const QString &where, const QVariantMap &params)
{
    QList<VerifyRow> rows;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from ") + table() + where + QStringLiteral(" order by cardno"), params, true))
        return rows;
    for (; !q.Eof(); q.Next())
        rows << VerifyRow{q.FieldByName("Cardno").AsString().trimmed(), q.FieldByName("Name").AsString(),
                          q.FieldByName("TzInRdr").AsString(), q.FieldByName("TzInKamuWin").AsString(),
                          q.FieldByName("InRdr").AsBoolean(), q.FieldByName("Error").AsString().trimmed()};
    return rows;
}

QList<VerifyRow> TVerifyView::Rows()
{
    const bool uploaded = Mode == TVerifyViewMode::Uploaded;
    // Uploaded binds "0" and the held flag twice, so both halves of the "or" ask for held rows.
    // Exceptional binds "1" and also lets in rows that are not held: a card with Error "4" that is
    // missing from the reader shows up there and not under Uploaded.
    const QString least = uploaded ? QStringLiteral("0") : QStringLiteral("1");
    // The held rows always; the rows the reader does not hold only among the exceptions.
    if (server())
        return select(QStringLiteral(" where Error >= :e and (InRdr = :i or InRdr = 'Y')"),
                      {{"e", least}, {"i", uploaded ? QStringLiteral("Y") : QStringLiteral("N")}});
    return select(QStringLiteral(" where Error >= :e and (InRdr = :t or InRdr = :i)"),
                  {{"e", least}, {"t", true}, {"i", uploaded}});
}

// From and to are the same card, so the command covers just this one. Without a sender the result
// is false, which CorrectErrors turns into RemoveFailed or InstallFailed as soon as a card needs a
// command.
bool TVerifyView::send(quint8 code, const QString &card, bool force)
{
    TReaderTarget target = TReaderTarget::One(Reader);
    target.ForceSend = force ? 1 : 0;
    if (services_.Progress) services_.Progress->ClearDisplay();
    TSendCommandArgs args;
    args.FromCard = card;
    args.ToCard = card;
    args.CardTable = ImportCardTable();
    args.ReaderTable = QStringLiteral("rdrmain");
    // Without the command layer nothing goes out, and nothing is reported as sent.
    return services_.Commands && services_.Commands->Send_Command(code, target, args);
}

// An exception ends here as false, so the removal loop sees a plain failure and stops.
bool TVerifyView::DeleteOneCard(const QString &card)
{
    try {
        return send(1, card, true);
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<DeleteOneCard>:") + ExceptionText(e));
        return false;
    }
}

bool TVerifyView::InstallOneCard(const QString &card)
{
    try {
        bool ok = send(38, card, false);
        if (!ok) return false;
        // An OV8000 controller gets a second command after the first has succeeded, and the result
        // is then that of the second. For any other controller type the first result stands.
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select controller_type from rdrmain where tag_name=:t"), {{"t", Reader}}, true) &&
            q.FieldByName("controller_type").AsString().trimmed() == QLatin1String("OV8000"))
            ok = send(43, card, false);
        return ok;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<Verify.InstallOneCard>:") + ExceptionText(e));
        return false;
    }
}

bool TVerifyView::DeleteAllIrrelevantCards(const QList<VerifyRow> &rows, int &sent)
{
    const bool sql = server();
    for (const VerifyRow &r : rows) {
        // Held with a wrong slot, without access or undefined; an expired card wherever it is.
        const bool wrong = (r.InRdr && r.Error != QLatin1String("0")) || (sql && r.Error == QLatin1String("9"));
        if (!wrong) continue;
        // Counted before the attempt, so after a failure the card that failed is included.
        ++sent;
        if (!DeleteOneCard(r.Cardno)) return false;
    }
    return true;
}

// Works on the rows as they were read before the removals. A held card with code "1" has therefore
// just been removed and is installed again here, counting once in each pass; a held "2" or "3" is
// removed and not put back, and a missing "4" is only installed.
bool TVerifyView::IncrementalInstallCards(const QList<VerifyRow> &rows, int &sent)
{
    for (const VerifyRow &r : rows) {
        const bool missing = !r.InRdr && r.Error != QLatin1String("9");
        const bool moved = r.InRdr && r.Error == QLatin1String("1");
        if (!missing && !moved) continue;
        ++sent;
        if (!InstallOneCard(r.Cardno)) return false;
    }
    return true;
}

TVerifyView::CorrectResult TVerifyView::CorrectErrors()
{
    // No condition: the correction covers the whole table, whatever Mode the view is showing.
    const QList<VerifyRow> rows = select(QString(), {});
    int removals = 0;
    if (!DeleteAllIrrelevantCards(rows, removals)) {
        MsgBox::Inform(EditionName, InIntern(401, QStringLiteral("Fail to remove wrong cards")) + QStringLiteral(" !"),
                       MsgBox::Error);
        return CorrectResult::RemoveFailed;
    }
    int installs = 0;
    if (!IncrementalInstallCards(rows, installs)) return CorrectResult::InstallFailed;
    return removals + installs == 0 ? CorrectResult::Nothing : CorrectResult::Done;
}

int TVerifyView::TransferUnknownCards()
{
    try {
        const QList<VerifyRow> rows = select(QStringLiteral(" where error='3'"), {});
        if (rows.isEmpty()) return -1;
        const QString fileName = ExeDir + QStringLiteral("_unknown.lst");
        {
            // Written aside and put in place whole, so the import never reads half a list.
            QSaveFile out(fileName);
            if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
            KeepOpenFilePrivate(out.handle(), fileName);
            for (const VerifyRow &r : rows)
                out.write(UnknownCardLine(r.Cardno, TenDigitCard, FirstLastNames).toUtf8() + "\r\n");
            if (!out.commit()) throw std::runtime_error(out.errorString().toStdString());
        }
        // The import's own result is not used; the lookup in the card table below decides the
        // count. Without an import function the lookup still runs and finds just the cards that
        // were there already.
        if (services_.ImportCards) services_.ImportCards(fileName);
        else DText(10, QStringLiteral("<VerifyR.Transfer> no card import: ") + fileName + QStringLiteral(" not imported"));
        // Only the cards that are card holders now count as imported.
        int imported = 0;
        TQuery q(db_.Database1.DatabaseName);
        for (const VerifyRow &r : rows)
            if (db_.RunSQL(q, QStringLiteral("select card_number from ") + ImportCardTable() +
                                  QStringLiteral(" where card_number=:c"),
                           {{"c", r.Cardno}}, true))
                ++imported;
        MsgBox::Inform(EditionName, QString::number(imported) + QStringLiteral(" Unknown Cards Imported."));
        return imported;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<VerifyR.Transfer>") + ExceptionText(e));
        // The same value as when no card arrived; the log tells the two apart.
        return 0;
    }
}

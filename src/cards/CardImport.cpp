#include "cards/CardImport.h"

#include "platform/PrivateFile.h"

#include "access/ImportedCards.h"
#include "cards/CardFile.h"
#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
constexpr qint64 kMaxCardFileBytes = qint64(256) << 20;
constexpr int kMaxCardLineChars = 4096;
}

TCardImport::TCardImport(StationDb &db) : db_(db) {}

void TCardImport::memo(const QString &line)
{
    Memo << line;
    if (MemoAdded) MemoAdded(line);
}

void TCardImport::photo(const QString &folder, const QString &staff, const QString &file)
{
    if (file.isEmpty()) return;
    // The name comes from the file: it names a picture beside the file and one in the photo
    // folder, never a path that leads elsewhere.
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file == QLatin1String(".") || file == QLatin1String("..")) {
        err_log(QStringLiteral("<ImportCard> Photo name refused: ") + file);
        return;
    }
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
    if (!QFile::copy(source, photos + file)) err_log(QStringLiteral("<ImportCard> Photo not copied: ") + source);
}

bool TCardImport::ImportCards(const QString &fileName, bool showMissing)
{
    if (!QFile::exists(fileName)) {
        if (showMissing) {
            if (IntlMode) CMessageDlg(GetIText(583) + QStringLiteral(" : ") + fileName, CmsgOkOnly);
            else MsgBox::Inform(EditionName, QStringLiteral("File not found : ") + fileName);
        }
        return false;
    }
    const bool scanning = ScanningOn;
    ScanningOn = false;
    int n = 0;
    int taken = 0;
    bool result = true;
    // The run stops at a line it cannot apply; the operator learns where, why and how far
    // it got, in the window and in the log.
    const auto stopAt = [&](const std::exception &e) {
        const QString stop = QStringLiteral("Import stopped at line ") + QString::number(n) + QStringLiteral(": ") + ExceptionText(e) +
                             QStringLiteral(" (") + QString::number(taken) + QStringLiteral(" lines taken before it)");
        memo(stop);
        err_log(QStringLiteral("<ImportCard>") + stop);
    };
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        // A card file of a whole site is a few megabytes; anything far beyond is no card file
        // and would only fill the memory.
        if (file.size() > kMaxCardFileBytes)
            throw std::runtime_error(QStringLiteral("the file is larger than %1 MB").arg(kMaxCardFileBytes >> 20).toStdString());
        QString text = DecodeTextFile(file.readAll());
        file.close();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        const TCardFileSettings settings = TCardFileSettings::FromGlobals();
        TImportedCardWriter writer(db_, TImportedCardWriter::Source::File);
        writer.Audit = Hooks.WriteToAuditTrail;
        writer.Memo = [this](const QString &line) { memo(line); };
        const QString folder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
        for (const QString &line : lines) {
            ++n;
            const auto refuse = [&](const QString &message) {
                memo(message);
                DText(0, message);
            };
            if (line.size() > kMaxCardLineChars) {
                refuse(QString::number(n) + QStringLiteral(": Line too long"));
                continue;
            }
            if (line.contains(QLatin1Char(','))) DText(10, QStringLiteral("CImp: ") + line);
            const TCardFileLine parsed = ParseCardFileLine(line, settings);
            switch (parsed.Result) {
            case TCardFileLine::TooFewFields:
                DText(0, QStringLiteral("Invalid Card import format: ") + line);
                continue;
            case TCardFileLine::ShortLine:
                refuse(QString::number(n) + QStringLiteral(": Line too short: ") + line);
                continue;
            case TCardFileLine::InvalidCard:
                refuse(QString::number(n) + QStringLiteral(": Invalid Card: ") + parsed.CardField);
                continue;
            case TCardFileLine::InvalidStaff:
                refuse(QString::number(n) + QStringLiteral(": Invalid Staff Number: ") + line);
                continue;
            case TCardFileLine::Ok:
                break;
            }
            const TImportedCard &c = parsed.Card;
            DText(10, QStringLiteral("Opcode=") + c.Op);
            if (c.Op == QLatin1String("D")) {
                writer.DeleteCard(n, c);
            } else if (c.Op == QLatin1String("A")) {
                if (writer.AddCard(n, c)) photo(folder, c.Staff, c.Photo);
            }
            ++taken;
        }
        if (IniCfg.Options.AutoInsDelImportedCards) result = Hooks.InsDelImportedCards ? Hooks.InsDelImportedCards() : false;
        if (NetEdition && StationRole == QLatin1String("C") && n > 0 && Hooks.RefreshMap) Hooks.RefreshMap();
    } catch (const std::exception &e) {
        stopAt(e);
        result = false;
    }
    ScanningOn = scanning;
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
        TQuery q(db_.Database1.DatabaseName);
        db_.RunSQL(q, QStringLiteral("select * from cards"), true);
        const bool server = db_.Kind() == DbKind::Server;
        const auto text = [&q](const char *name) {
            return q.HasField(QLatin1String(name)) ? q.FieldByName(QLatin1String(name)).AsString() : QString();
        };
        const auto date = [&](const char *name) {
            if (server) return text(name);
            const TField f = q.FieldByName(QLatin1String(name));
            if (f.IsNull() || f.AsString().trimmed().isEmpty()) return QString();
            return f.AsDateTime().date().toString(QStringLiteral("yyyyMMdd"));
        };
        // Written aside and put in place at the end, so a failed run leaves the old file.
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
        KeepOpenFilePrivate(out.handle(), fileName);
        const int count = q.RecordCount();
        int i = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            ++i;
            TCardFileRow row{text("staff_number"), text("card_number"), text("name"), text("user1"), text("user2"), text("user4"),
                             text("pin"), text("access_level"), date("starting_date"), date("expiry_date"), text("spare1"),
                             text("floor_access")};
            memo(QString::number(i) + QStringLiteral(" of ") + QString::number(count) + QStringLiteral(": ") + row.Staff + QLatin1Char(' ') + row.Name);
            out.write((CardFileExportLine(row) + QStringLiteral("\r\n")).toUtf8());
        }
        if (!out.commit()) throw std::runtime_error(out.errorString().toStdString());
        MsgBox::Inform(EditionName, QString::number(count) + QLatin1Char(' ') + InIntern(713, QStringLiteral("Cards Exported")) + QLatin1Char('.'));
        return count;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<ExportCards>") + ExceptionText(e));
        return -1;
    }
}

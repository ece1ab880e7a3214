#pragma once
// The station's template store of the first fingerprint terminal family: one
// TemplateCardRecord per user (card number known to the terminal, verify mode, PIN),
// scrambled, in templates/F8.Dat (section [Cards], key the six-digit user ID) or, in the
// networked edition, in table ZKList; and one 2048-byte file per stored finger,
// Users_<card>.tpl and Users_<card>_<n>.tpl, in the templates folder.

#include "devices/fpterm/ZKListRows.h"

#include <QMap>
#include <QStringList>
#include <QString>
#include <functional>

class StationDb;

// The verify mode letters of a record.
inline bool FpModeValid(QChar m) { return QStringLiteral("FMCPRW").contains(m); }

struct TFpCardRecord {
    QString CardNo = QStringLiteral("0000000000"); // ten digits
    QChar Mode = QLatin1Char('F');
    QString Pin;
};

class TFpTemplateStore {
public:
    // folder: the templates folder (ends in "/").
    TFpTemplateStore(StationDb &db, const QString &folder);

    static inline const QString Family = TZKListRows::FirstTerminals;
    static constexpr int TemplateSize = 2048;
    // A card file larger than this is not read (a damaged or foreign file).
    static constexpr qint64 MaxCardFileBytes = 32 * 1024 * 1024;

    QString Folder() const { return folder_; }
    QString CardFile() const { return folder_ + QStringLiteral("F8.Dat"); }

    // card10 + mode + PIN; a blank PIN becomes a random number from 1000 to 100998.
    static QString MakeRecord(const QString &cardNo, QChar mode, const QString &pin);
    // Reads a decoded record: characters 1-10 the card (digits), 11 the mode, 12-16 the PIN
    // (none for mode "C"). False for a record of another shape.
    static bool ParseRecord(const QString &record, TFpCardRecord &out);

    // Stores one record (scrambled); false when it could not be stored.
    bool SavetoCardFile(const QString &cardId, const QString &cardNo, const QString &pin, QChar mode);
    // A missing or unreadable entry gives the defaults of TFpCardRecord and false.
    bool ReadFromCardFile(const QString &cardId, TFpCardRecord &out);
    bool RemoveFromF8CardList(const QString &cardId);

    // The ZKList primitives, scoped to this family.
    bool UpdateZKList(const QString &cardId, const QString &data);
    QString GetZKList(const QString &cardId);
    // The rotation before a full read: current rows become previous ones, one previous row
    // per card. One transaction.
    bool ClearZKList();

    // A full read in the local edition collects the records and writes F8.Dat once at the
    // end, instead of rewriting the whole file for every user.
    void BeginBatch();
    bool EndBatch();

    // Template files; the name is joined to the folder through the guard.
    bool SavetoTemplateFile(const QString &fileName, const QByteArray &tmpl);
    // False for a missing file or one that is not exactly 2048 bytes long.
    bool ReadFromTemplateFile(const QString &fileName, QByteArray &tmpl);
    bool TemplateFileExists(const QString &fileName) const;

    // The all-users read: copies F8.Dat to bak/<yymmddhhmmss>. True when there was nothing
    // to copy or the copy was made.
    bool BackupCardFile(const QDateTime &now);
    bool DeleteCardFile();
    // Lines of the view: (key, scrambled record) of every stored current entry, by key.
    QMap<QString, QString> CurrentEntries();

private:
    bool networked() const;
    bool cardFileReadable() const;

    QString folder_;
    bool batch_ = false;
    QMap<QString, QString> batchEntries_;
    TZKListRows rows_;
};

// The "View Users" lines of the stored entries: the table view (networked edition) or the
// file view, each line numbered, then the total; "No template found." when there is none.
QStringList FpUserListLines(TFpTemplateStore &store);
// The label of a record in the list.
QString FpModeLabel(const TFpCardRecord &r, bool tableView);

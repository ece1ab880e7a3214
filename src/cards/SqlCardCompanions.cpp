#include "cards/SqlCardCompanions.h"

#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/SettingNames.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QFile>
#include <exception>

TSqlRowColour SqlGridRowColour(const QString &expiryYmd, const QString &doorLevel, const QString &todayYmd)
{
    const QString expiry = expiryYmd.trimmed();
    if (!expiry.isEmpty() && !(expiry > todayYmd)) return TSqlRowColour::Expired;
    if (doorLevel.trimmed().toUpper() == QLatin1String("NO ACC")) return TSqlRowColour::NoAccess;
    return TSqlRowColour::Normal;
}

TSqlAreaPanel SqlUpdateArea(StationDb &db, const TSqlAreaInput &in)
{
    TSqlAreaPanel p;
    try {
        TQuery q(db.Database1.DatabaseName);
        const QString location = in.LastLocation.trimmed();
        if (!location.isEmpty()) {
            p.AreaSet = true;
            if (db.RunSQL(q, QStringLiteral("select * from rdrmain where location=:l"), {{QStringLiteral("l"), location}}, true)) {
                p.Area = q.FieldByName(in.LastTransaction == QLatin1String("0") ? QStringLiteral("InArea") : QStringLiteral("OutArea"))
                             .AsString()
                             .trimmed();
                if (!in.LastTransaction.isEmpty()) p.Transaction = GetTranStr(in.LastTransaction.at(0));
            } else {
                p.Area = InIntern(211, QStringLiteral("Not Found"));
            }
        }
        const QString name = in.PhotoFileName.trimmed();
        // The name comes from the record: it may only name a file inside the photo folder.
        const bool safeName = !name.isEmpty() && !name.contains(QLatin1String("..")) && !name.contains(QLatin1Char('/'));
        QString file;
        if (safeName && MapsInDB()) {
            file = ExeDir + QStringLiteral("_PC$$$") + name.right(4);
            // The picture stored in the database is written out first; a failed write names
            // no file.
            if (!CallService(QStringLiteral("SaveBlobToFile"), {QStringLiteral("C"), in.Staff, file}).toBool()) file.clear();
        } else if (safeName) {
            file = PhotoDir + name;
        }
        if (!file.isEmpty() && QFile::exists(file)) p.PhotoFile = file;
        if (CardInactiveDays > 0 && !in.MarkTouched) {
            p.AlwaysActiveRead = true;
            p.AlwaysActive = db.RunSQL(q, QStringLiteral("select status from cdactive where staff_number=:s and status='E'"),
                                       {{QStringLiteral("s"), in.Staff}}, true);
        }
        if (SecondCardOn) {
            p.SecondCardRead = true;
            p.SecondLevel = QStringLiteral("No Acc");
            if (db.RunSQL(q, QStringLiteral("select * from cardext where staff_number=:s"), {{QStringLiteral("s"), in.Staff}}, true)) {
                p.SecondCard = q.FieldByName(QStringLiteral("cp_card")).AsString().trimmed();
                p.SecondLevel = q.FieldByName(QStringLiteral("cp_access")).AsString().trimmed();
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<C.UpdArea> : ") + ExceptionText(e));
    }
    return p;
}

QString SecondCardHolderCard(StationDb &db, const QString &secondCard)
{
    TQuery q(db.Database1.DatabaseName);
    if (secondCard.trimmed().isEmpty() ||
        !db.RunSQL(q, QStringLiteral("select staff_number from cardext where cp_card=:c"), {{QStringLiteral("c"), secondCard.trimmed()}}, true))
        return {};
    const QString staff = q.Fields(0).AsString().trimmed();
    if (!db.RunSQL(q, QStringLiteral("select card_number from cards where staff_number=:s"), {{QStringLiteral("s"), staff}}, true)) return {};
    return q.Fields(0).AsString().trimmed();
}

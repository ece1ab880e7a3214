#pragma once
// A station database of either kind with a few readers and time zones, and the message
// boxes and modal windows answered in place of a person.

#include "KindDb.h"
#include "TestSupport.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <memory>

class ReaderKindTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        TakeServiceCalls();
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
    }
    void TearDown() override
    {
        MsgBox::SetResponder(nullptr);
        SetModalRunner(nullptr);
        ClearServiceHandlers();
        TakeServiceCalls();
        IniCfg = TIniSettings{};
        IntlMode = false;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    QVariant yes(bool b) const { return server() ? QVariant(b ? "Y" : "N") : QVariant(b); }
    void reader(const QString &tag, const QString &type, int unit, const QVariantMap &more = {})
    {
        QVariantMap p{{"t", tag}, {"c", type}, {"p", QString::number(unit)}, {"a", yes(true)}, {"s", yes(false)},
                      {"st", "NORMAL"}, {"lr", "No Acc"}, {"pz", "No Acc"}, {"sp3", ""}};
        p["d"] = "";
        for (auto it = more.begin(); it != more.end(); ++it) p[it.key()] = it.value();
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Selected, State, "
                               "Auto_LR_TZ, Auto_Pin_TZ, Spare3, Description) values (:t, :c, :p, :a, :s, :st, :lr, :pz, :sp3, :d)",
                               p));
    }
    void zone(const QString &tag)
    {
        ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name) values (:t)", {{"t", tag}}));
    }
    QString column(const QString &tag, const QString &col)
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select " + col + " from rdrmain where tag_name=:t", {{"t", tag}}, true)) return "<none>";
        return q.FieldByName(col).AsString();
    }
    bool flag(const QString &tag, const QString &col)
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select " + col + " from rdrmain where tag_name=:t", {{"t", tag}}, true)) return false;
        return q.FieldByName(col).AsBoolean();
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    QStringList Shown;
};

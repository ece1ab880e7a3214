#pragma once
// A station database of either kind for one test: local tables in the temporary program
// folder, or a scratch PostgreSQL database; the schema made, the start-up globals that choose
// the kind set, and restored afterwards.

#include "ScratchServerDb.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/LocalText.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"

#include <memory>

class KindDb {
public:
    KindDb(const TempProgramFolder &folder, DbKind kind, StationDb &db) : db_(db)
    {
        if (kind == DbKind::Server) {
            server_ = std::make_unique<ScratchServerDb>(folder, ScratchServerDb::StationTables);
            NetEdition = true;
            StdEdition = false;
            DBType = QStringLiteral("S");
            DBAliasName = QStringLiteral("ZarvPro");
            ok_ = db.SQLDB_Connect(false) && db.Database1.Connected();
        } else {
            NetEdition = false;
            StdEdition = true;
            DBType = QStringLiteral("P");
            DBFolder.clear();
            db.ConnectLocal();
            ok_ = db.Database1.Connected();
        }
        ok_ = ok_ && CreateStationSchema(db);
        if (ok_ && server_) {
            server_->KeepAsTemplate(db);
            ok_ = db.Database1.Connected();
        }
    }
    ~KindDb()
    {
        db_.Database1.Close();
        server_.reset();
        StdEdition = std_; NetEdition = net_;
        DBType = type_; DBFolder = folder_; DBAliasName = alias_;
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
    }
    KindDb(const KindDb &) = delete;
    KindDb &operator=(const KindDb &) = delete;

    bool ok() const { return ok_; }
    // Runs a statement on a query of its own; true when it ran (or, for a query, found a row).
    bool exec(const QString &sql, const QVariantMap &params = {}, bool open = false)
    {
        return db_.RunSQL(q, sql, params, open);
    }
    TQuery q{QStringLiteral("KamuWinTable")};

private:
    StationDb &db_;
    std::unique_ptr<ScratchServerDb> server_;
    bool ok_ = false;
    bool std_ = StdEdition, net_ = NetEdition;
    QString type_ = DBType, folder_ = DBFolder, alias_ = DBAliasName;
};

inline std::string KindName(const ::testing::TestParamInfo<DbKind> &info)
{
    return info.param == DbKind::Server ? "Server" : "Local";
}

// The parameterised test's set-up: skips the server kind without a PostgreSQL server.
#define KIND_DB_SETUP(folder, db, holder)                                                   \
    do {                                                                                    \
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();                          \
        holder = std::make_unique<KindDb>(folder, GetParam(), db);                          \
        ASSERT_TRUE(holder->ok()) << folder.logLines().join('\n').toStdString();            \
        holder->q.DatabaseName = db.Query1.DatabaseName;                                    \
    } while (0)

// The base of the tests that run once on each kind: the database, the message boxes
// answered in place of a person (Answers in turn, then 0) and recorded in Shown, and the
// services found missing forgotten afterwards.
class StationKindTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        TakeMissedServices();
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return Answers.isEmpty() ? 0 : Answers.takeFirst();
        });
    }
    void TearDown() override
    {
        MsgBox::SetResponder(nullptr);
        TakeMissedServices();
        IntlMode = false;
    }
    bool server() const { return GetParam() == DbKind::Server; }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    QStringList Shown;
    QList<int> Answers;
};

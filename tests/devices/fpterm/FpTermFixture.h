#pragma once
// A station database of either kind, simulated terminals of the first family on loopback
// ports, and the terminal driver handing its reads to the poll engine, its memo recorded.

#include "AuditRows.h"
#include "AwaitTask.h"
#include "FpTermPoll.h"
#include "KindDb.h"
#include "SimFpTerm.h"
#include "TestSupport.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "devices/fpterm/FpTerminals.h"

#include <QDir>
#include <QRegularExpression>

class FpTermTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DebugLevel = 50;
        savedZK_ = IniCfg.ZKFP;
        savedDomain_ = IPByDomainName;
        IniCfg.ZKFP = decltype(IniCfg.ZKFP){};
        IniCfg.ZKFP.Enable = true;
        IPByDomainName = false;
        QDir().mkpath(folder.file("templates"));
        terms = std::make_unique<TFpTerminals>(db, folder.path() + "templates/");
        terms->Poll = &poll;
        terms->Hooks.MemoLine = [this](const QString &l) { memo << l; };
        // A networked station's messages reach the server memo through the timer work.
        terms->Timers = &poll.Timers;
        poll.Timers.Hooks.ServerMemoLine = [this](const QString &l) { memo << l; };
    }
    void TearDown() override
    {
        terms.reset();
        IniCfg.ZKFP = savedZK_;
        IPByDomainName = savedDomain_;
        StationKindTest::TearDown();
    }
    // A reader row of the terminal family; spare3 as given.
    void readerRow(const QString &tag, const QString &type, int point, const QString &spare3)
    {
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values (:t, :c, :p, :s)",
                               {{"t", tag}, {"c", type}, {"p", QString::number(point)}, {"s", spare3}}));
    }
    // A simulated terminal with its reader row; its address text in twelve-digit form.
    QString terminal(const QString &tag, int point = 1, const QString &type = "YBF7")
    {
        const quint16 port = simServer.Listen('A');
        EXPECT_NE(port, 0);
        const QString address = "127000000001:" + QString::number(port);
        readerRow(tag, type, point, address);
        return address;
    }
    std::shared_ptr<SimFpTermA> sim(const QString &address)
    {
        return sims.FindA("127.0.0.1:" + address.section(':', 1));
    }
    int port(const QString &address) const { return address.section(':', 1).toInt(); }
    int logCount(const QString &piece) const
    {
        int n = 0;
        for (const QString &l : folder.logLines())
            if (l.contains(piece)) ++n;
        return n;
    }


    SimFpTerms sims;
    SimFpServer simServer{sims};
    FpTermPoll poll;
    // What reached the store, as "unit|tag|record".
    QStringList &saved = poll.Saved;
    std::unique_ptr<TFpTerminals> terms;
    QStringList memo;

private:
    decltype(IniCfg.ZKFP) savedZK_;
    bool savedDomain_ = false;
};

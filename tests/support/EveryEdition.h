#pragma once
// Every edition of the station, each made as the real main window of its own (FormCreate, not
// started) in a program folder of its own: the single station, the plain edition, and on a
// scratch PostgreSQL database a networked client, a networked server and a communication
// station. A networked edition is passed over without a PostgreSQL server.

#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "platform/MessageBox.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

struct TEditionCase {
    const char *Name;
    QStringList Args;     // after the program's name
    const char *File;     // the edition's settings file
    QByteArray Role;      // [Server] CSMode of a networked edition; empty for the others
    bool Networked() const { return !Role.isEmpty(); }
};

inline QList<TEditionCase> EveryEdition()
{
    return {
        {"single station", {}, "Zarvwin.ini", {}},
        {"plain", {QStringLiteral("/KMW")}, "Kamuwin.ini", {}},
        {"networked client", {QStringLiteral("/ZQP")}, "ZarvPro.ini", "C"},
        {"networked server", {QStringLiteral("/ZQP")}, "ZarvPro.ini", "S"},
        {"communication station", {QStringLiteral("/CST")}, "ZarvPro.ini", "S"},
    };
}

// The edition's main window made with the settings given (its role added for a networked one),
// message boxes answered with their first button; before runs just before the window is made.
// Made is false when the window could not be made; Skipped when the edition wants a PostgreSQL
// server and there is none. The station's globals are put back as it goes.
class TEditionStation {
public:
    TEditionStation(const TEditionCase &edition, const QByteArray &settings, const std::function<void()> &before = {})
    {
        if (edition.Networked() && PostgresConnInfo().isEmpty()) {
            Skipped = true;
            return;
        }
        if (edition.Networked()) Server = std::make_unique<ScratchServerDb>(Folder);
        Folder.write(edition.File, settings + (edition.Networked() ? "[Server]\r\nCSMode=" + edition.Role + "\r\n" : QByteArray()));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        if (before) before();
        Form = std::make_unique<TKamuWinMain>();
        Made = Form->FormCreate(QStringList{QStringLiteral("kamuwin")} + edition.Args);
    }
    ~TEditionStation()
    {
        if (Form && Made) Form->FreeThemUp();
        Form.reset();
    }
    TEditionStation(const TEditionStation &) = delete;
    TEditionStation &operator=(const TEditionStation &) = delete;

    StationGlobalsGuard Guard;
    TempProgramFolder Folder;
    std::unique_ptr<ScratchServerDb> Server;
    std::unique_ptr<TKamuWinMain> Form;
    bool Made = false;
    bool Skipped = false;
};

#pragma once
// A networked server station of its own: a program folder with the settings given, a scratch
// PostgreSQL database, message boxes answered with their first button, and the main form made
// as "kamuwin /ZQP" with its automatic login given to the default operator, not yet started
// (rows a test needs go in before its ShowStart). The station's globals are put back as it
// goes. Form is null when the form could not be made.

#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "platform/MessageBox.h"

#include <QByteArray>
#include <memory>

class TAutoLoginServer {
public:
    explicit TAutoLoginServer(const QByteArray &settings) : Server(Folder)
    {
        Folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n" + settings);
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        auto form = std::make_unique<LoggedInForm>();
        if (!form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) return;
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        Form = std::move(form);
    }
    ~TAutoLoginServer() { Form.reset(); }
    TAutoLoginServer(const TAutoLoginServer &) = delete;
    TAutoLoginServer &operator=(const TAutoLoginServer &) = delete;

    StationGlobalsGuard Guard;
    TempProgramFolder Folder;
    ScratchServerDb Server;
    std::unique_ptr<LoggedInForm> Form;
};

#pragma once
// A main form made in a program folder of its own, with its message boxes recorded, and the
// program-wide settings given back when the test ends.

#include "StationGuard.h"
#include "TestSupport.h"
#include "app/KamuWinMain.h"

#include <memory>

class MainFormTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        BeforeCreate();
        if (IsSkipped() || HasFatalFailure()) return;
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(Arguments()));
    }
    void TearDown() override { form.reset(); }
    // Settings the form must find when it is made (the clock, for instance).
    virtual void BeforeCreate() {}
    // The command line the form is made with (the single station's by default).
    virtual QStringList Arguments() const { return {QStringLiteral("kamuwin")}; }
    // The first column of the statement's first row, trimmed; "<none>" when it failed.
    QString cell(const QString &sql)
    {
        if (!form->RunSQL(sql, {}, true)) return "<none>";
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }
    StationGlobalsGuard guard;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
};

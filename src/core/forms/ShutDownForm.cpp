/*
 * Builds the centred notice shown while the program ends. The constructor does all the work:
 * English texts first, then the language table's texts in their place when IntlMode is on.
 */
#include "core/forms/ShutDownForm.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TShutDownForm::TShutDownForm(QWidget *parent) : QDialog(parent, Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("TShutDownForm"));
    setWindowTitle(EditionName);
    Label1 = new QLabel(QStringLiteral("Shutting Down"), this);
    Label2 = new QLabel(QStringLiteral("Shutting Down"), this);
    Panel1 = new QLabel(QStringLiteral("Please Wait ..."), this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setAlignment(Qt::AlignCenter);
    if (IntlMode) {
        Label1->setText(GetIText(372));
        Label2->setText(GetIText(372));
        Panel1->setText(GetIText(373) + QStringLiteral(" ..."));
        if (LangIDs.LanguageID == 4)
            for (QLabel *l : {Label1, Label2, Panel1}) l->setFont(QFont(QStringLiteral("MS Sans Serif")));
    }
    auto *box = new QVBoxLayout(this);
    box->addWidget(Label1);
    box->addWidget(Label2);
    box->addWidget(Panel1);
    // Texts and fonts must be final here, because the centring uses the resulting size: on a 1920
    // x 1080 screen at the origin, a 200 x 100 window goes to 860, 490.
    adjustSize();
    if (const QScreen *s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

/*
 * Keeps the global KamuWinMain pointing at the newest main form while that form lives, and gives
 * the form an MDI area as central widget.
 */
#include "core/KamuWinMain.h"

#include "core/Logger.h"

#include <QMdiArea>

TKamuWinMain *KamuWinMain = nullptr;

TKamuWinMain::TKamuWinMain(QWidget *parent) : QMainWindow(parent)
{
    KamuWinMain = this;
    mdi_ = new QMdiArea(this);
    setCentralWidget(mdi_);
}

TKamuWinMain::~TKamuWinMain()
{
    // A form made later may hold the pointer by now, and then it stays.
    if (KamuWinMain == this) KamuWinMain = nullptr;
}

bool TKamuWinMain::FormCreate(const QStringList &) { return true; }

// Without the :: the call would recurse into this method.
void TKamuWinMain::err_log(const QString &message) { ::err_log(message); }

bool TKamuWinMain::RunThis(const QString &, const QString &) { return false; }

/*
 * Builds a fixed-size window with hand-placed widgets; the class has no methods to advance them,
 * so its users set the public bar and status label directly.
 */
#include "access/forms/ProgressStatusForm.h"

#include <QLabel>
#include <QProgressBar>

TProgressStatusForm::TProgressStatusForm(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Install All Cards"));
    setFixedSize(360, 80);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setGeometry(8, 8, 344, 20);
    StatusPanel = new QLabel(this);
    StatusPanel->setGeometry(8, 40, 344, 24);
    StatusPanel->setStyleSheet(QStringLiteral("background: black; color: white"));
}

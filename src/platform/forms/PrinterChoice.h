#pragma once
// The printer the operator chose in Printer Setup, kept for the rest of the run (and, by the
// station, in its settings for the next): every print and preview of the station starts from it.

#include <QString>

class QPrinter;
class QWidget;

// Shows the printer choice ("Printer Setup", its button "OK": nothing is printed), starting
// from the one kept; an accepted choice is kept. Returns whether the operator accepted.
bool ChoosePrinter(QWidget *parent);
// Keeps a choice read back from the settings: a printer's name, or the file printed to.
void KeepChosenPrinter(const QString &name, const QString &outputFile);
// The kept output file (empty: a printer).
QString ChosenOutputFile();
// Puts the kept choice (printer, or output file when printing to a file) on a printer.
void ApplyChosenPrinter(QPrinter &printer);
// The kept printer's name (empty: the system's default printer).
QString ChosenPrinterName();

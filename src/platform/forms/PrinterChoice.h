#pragma once
// The printer the operator chose in Printer Setup, kept for the rest of the run: every
// print and preview of the station starts from it.

#include <QString>

class QPrinter;
class QWidget;

// Shows the printer choice, starting from the one kept; an accepted choice is kept.
// Returns whether the operator accepted.
bool ChoosePrinter(QWidget *parent);
// Puts the kept choice (printer, or output file when printing to a file) on a printer.
void ApplyChosenPrinter(QPrinter &printer);
// The kept printer's name (empty: the system's default printer).
QString ChosenPrinterName();

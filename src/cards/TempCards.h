#pragma once
// Lending a card holder a temporary replacement card and taking it back (table tempcard),
// without the window. The editor that opens it swaps the holder's card afterwards from
// Outcome and CardText.

#include <QChar>
#include <QString>

class StationDb;

class TTempCards {
public:
    explicit TTempCards(StationDb &db);

    // Set by the caller before FormShow.
    QString StaffNo, OrigCardNo, DepLabel, NamLabel;
    QString CardText;             // the temporary card number (six digits)
    QChar Outcome = QLatin1Char(' ');
    bool IssueEnabled = true, ReturnEnabled = false, CardReadOnly = false;
    // The grid's statement.
    QString GridSQL() const;

    // Finds the holder's open loan: Return on, the loaned number shown read-only.
    void FormShow();
    // Issue; true when the loan was recorded and the dialog closes.
    bool Button1Click();
    // Return; true when the loan was closed and the dialog closes.
    bool Button2Click();

private:
    StationDb &db_;
    bool server() const;
};

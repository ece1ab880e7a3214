#pragma once
// The "Card Import" window: a file name, a progress memo and the Import (or, in export
// mode, Export) button over TCardImport, which carries the runs.

#include "core/forms/LongWorkDialog.h"
#include "cards/CardImport.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TImpCardForm : public TLongWorkDialog {
    Q_OBJECT
public:
    explicit TImpCardForm(StationDb &db, QWidget *parent = nullptr);

    TCardImport &Run() { return run_; }
    bool ExportMode = false;
    // Export mode: the caption, the button and the default file "Cards.txt". The memo then
    // keeps the last ExportMemoLines lines only: a line a holder, each with its number and
    // the count ("12 of 100000: ..."), the earlier ones scrolled away.
    void SetExportMode();
    static constexpr int ExportMemoLines = 1000;

    void FormCreate() override;
    bool ImportCards();
    void ExportCards();
    void Button1Click(); // "Browse ..."
    void Button2Click(); // "Import" / "Export"
    void Button3Click(); // "Close"
    void Edit1KeyPress(); // Enter

    // The file picker of "Browse ..." (a test answers in place of a person); the chosen
    // file or empty.
    std::function<QString(QWidget *parent, const QString &folder)> OpenDialog1;

    // True while an import or an export runs from this window (Close then cancels it).
    bool Importing() const { return Running(); }

    QLabel *Label1;
    QLineEdit *Edit1;
    QPlainTextEdit *Memo1;
    QPushButton *Button1, *Button2, *Button3;

protected:
    void CancelRun() override;

private:
    void flushMemo();
    // Runs the window's import or export with its buttons set for the run.
    template <class Work>
    auto running(Work &&work);
    TCardImport run_;
    QStringList pending_; // progress lines not yet shown (the last memoLines_ of them, when kept)
    int memoLines_ = 0;   // the lines the memo keeps (0: all)
};

#pragma once
// "Visitor Cards": the pool list, its buttons and the overdue-card panel over TVisitorCards.

#include "cards/VisitorCards.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TVCardForm : public QDialog {
    Q_OBJECT
public:
    explicit TVCardForm(StationDb &db, QWidget *parent = nullptr);

    TVisitorCards &Cards() { return cards_; }
    bool VisitorChanged() const { return cards_.VisitorChanged; }

    void RefreshCardList();
    void Button1Click(); // Add
    void Button2Click(); // Del
    void Button5Click(); // Find
    void Button3Click(); // Show
    void Button4Click(); // Hide
    void Button6Click(); // the recovery panel
    void Button7Click(); // recover the current card
    void Button8Click(); // back

    QLineEdit *Edit1;
    QListWidget *DBGrid1, *DBGrid2;
    QPlainTextEdit *Memo1;
    QWidget *Panel1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7, *Button8;

private:
    void say(const QString &text);
    TVisitorCards cards_;
    QVector<TOverdueCard> overdue_;
};

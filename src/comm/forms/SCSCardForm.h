#pragma once
// The card-install progress window: a view over the card sender's progress (reader, card,
// result word, counters, result lines) with its Stop/Close button.

#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TCardProgress;

class TSCSCardForm : public QWidget {
    Q_OBJECT
public:
    explicit TSCSCardForm(TCardProgress &progress, QWidget *parent = nullptr);
    ~TSCSCardForm() override;

    void AddLines(const QString &text);
    void ClearDisplay();
    void DisplayStatus(bool running);
    void SCS_SwitchLang();
    // Shows the progress as it stands.
    void Refresh();

    QPushButton *Button1;
    QPlainTextEdit *Memo1;
    QLineEdit *Edit1, *Edit2, *Edit3, *SuccEdit, *FailEdit;
    std::array<QLabel *, 6> Labels{};

private:
    TCardProgress &progress_;
};

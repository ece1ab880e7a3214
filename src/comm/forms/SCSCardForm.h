#pragma once
// The card-install progress window: a view over the card sender's progress (reader, card,
// status, counters, result lines) with its Stop/Close button and, where the settings ask
// for it, "&Rectify", which re-sends the cards that failed.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TCardProgress;
class TCardRectify;
class TLineJobs;
class TUserCommands;

class TSCSCardForm : public QWidget {
    Q_OBJECT
public:
    explicit TSCSCardForm(TCardProgress &progress, QWidget *parent = nullptr);
    ~TSCSCardForm() override;

    // The command layer the re-sends of "&Rectify" go through.
    void SetCommands(TUserCommands *commands);
    // The line's queue the re-sends wait their turn on; unset, they run at once.
    TLineJobs *Line = nullptr;

    void AddLines(const QString &text);
    void ClearDisplay();
    void DisplayStatus(bool running);
    void SCS_SwitchLang();
    // Re-sends the failed cards of the result list as a job on the line, in its turn, on a
    // stack of its own; done, when given, is told how many cards were re-sent once the job
    // has run (0 at once without a command layer).
    void RectifyTheseCards(std::function<void(int sent)> done = {});
    bool InsDelOneCard(const QString &reader, const QString &card);
    // Shows the progress as it stands.
    void Refresh();

    QPushButton *Button1, *RectifyButton;
    QPlainTextEdit *Memo1;
    QLineEdit *Edit1, *Edit2, *Edit3, *SuccEdit, *FailEdit;
    // "Reader:", "Card Number:", "Status:", "Successful:", "Failed:"
    std::array<QLabel *, 5> Labels{};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Places the window over its owner's working area, below the menu and tool bars, the
    // first time it shows: left to itself it would open at the screen's corner, over them.
    void placeOverOwner();
    bool placed_ = false;

private:
    TCardProgress &progress_;
    // Shared with a re-send job in hand, which keeps it until the job ends.
    std::shared_ptr<TCardRectify> rectify_;
};

#pragma once
// What the card-install progress window shows, kept apart from the window: its caption,
// the button caption, the result lines, the current reader, card and result word, the two
// counters (decimal texts, read at the start of a run and written after each card, so they
// run on across runs until cleared), the stop flag and whether a run is going.

#include <QString>
#include <QStringList>
#include <functional>

class TCardProgress {
public:
    QString Caption;
    QString ButtonCaption = QStringLiteral("&Close");
    QStringList Lines;       // Memo1
    bool MemoYellow = false; // yellow while a run is going, the window colour after it
    QString Edit1, Edit2, Edit3; // reader, card, result word
    QString SuccEdit = QStringLiteral("0"), FailEdit = QStringLiteral("0");
    bool StopFlag = false;
    bool Running = false;    // DisplayStatus
    bool Visible = false;

    // The window redraws itself from these fields.
    std::function<void()> Changed;

    void AddLines(const QString &text);
    void ClearDisplay();
    void DisplayStatus(bool running);
    void Show(bool visible);
    // The Stop/Close button: a run stops after its current card; after a run the window hides.
    void StopClick();
    // A run that lent the line to other work shows itself again as it was before (shown);
    // a stop asked for meanwhile still stops it.
    void ShowRunAgain(const TCardProgress &shown);
    void Refresh();

    int Successes() const;
    int Failures() const;
    void SetCounters(int successes, int failures);
    // The run's closing text: "Successful." without failures, else the command name with
    // both counters.
    static QString Summary(const QString &commandName, int successes, int failures, bool intl);
};

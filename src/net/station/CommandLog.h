#pragma once
// What the "Status" window shows, without the window: the lines of long commands' progress
// (at most 1500; the oldest goes first), the two status panels, the window's place kept in
// [Options] SNF_MsgWin and the caption that counts the card commands still queued.

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

class StationDb;

class TCommandLog : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLines = 1500;
    static constexpr int PanelCount = 2;
    static constexpr const char *DefaultPlace = "0059087402040274";

    explicit TCommandLog(QObject *parent = nullptr) : QObject(parent) {}

    // Appends one line; at the cap the first line goes, so the log keeps MaxLines.
    void AddLine(const QString &text);
    // Sets the text of panel 0 or 1; other indexes are ignored.
    void ShowStatusBar(int panel, const QString &text);
    void Clear();
    const QStringList &Lines() const { return lines_; }
    QString Panel(int panel) const;

    // The window's place from a stored value: four groups of four digits (top, left,
    // height, width). Nothing for a value of 15 characters or fewer or one that is not
    // digits; the window then keeps its designed place.
    static std::optional<QRect> ParsePlace(const QString &stored);
    static QString FormatPlace(const QRect &place);
    // The designed place (top 59, left 874, height 204, width 274).
    static QRect DesignedPlace();

    // "Status", or "Status (n)" for the card commands queued besides the one in hand.
    static QString Caption(int queued);
    // The count of the card command queue table; -1 when it could not be read.
    static int QueuedCommands(StationDb &db);

    // The operator confirmed "Clear command queue": the line is added and the server asked
    // to clear this station's queued card commands. False (with a line saying so) when the
    // request did not reach the server.
    bool ClearCommandQueue();

Q_SIGNALS:
    void LineAdded(const QString &text);
    void Cleared();
    void StatusChanged();

private:
    QStringList lines_;
    QString panels_[PanelCount];
};

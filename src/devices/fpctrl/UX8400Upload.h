#pragma once
// Copying every user template of a UX8400 terminal into the templates folder through the
// terminal polling program: each step runs the program with one command, waits for it to
// create uxcom.flg, and reads the first line of its answer uxcom.dat. The program's path is
// a setting; the files lie in the exchange folder (the program folder). Plain logic; the
// "Upload Templates" dialog is a view over it.

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;

namespace ux8400 {
// The longest answer file read; only its first line counts.
inline constexpr qint64 MaxAnswerBytes = 1024 * 1024;
// "-T " + address + " 22000 " + "%2.2d" unit + " " + command + " x UX8400".
QString CommandLine(const QString &dottedAddress, int unit, const QString &command);
// The first line of an answer file (CR LF taken off); false when the file is missing,
// unreadable or larger than MaxAnswerBytes.
bool ReadAnswer(const QString &path, QString &line);
// Characters 1-6 of a GU answer: the user count; -1 for an answer of fewer than 7
// characters or a count that is no number.
int UserCount(const QString &line);
// Characters 7-12 of a DU answer: the user ID; empty for an answer of fewer than 13
// characters (no further user) or an ID that is not six digits.
QString UserId(const QString &line);
} // namespace ux8400

struct TUX8400Hooks {
    // Starts the program detached; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &folder)> Start;
    // Waits that many milliseconds while serving events.
    std::function<void(int ms)> Sleep;
    std::function<void(const QString &)> MemoLine;
    std::function<void(const QString &)> Message;
    // "Template for <id> exists, overwrite ?": true unless the answer is No.
    std::function<bool(const QString &)> AskOverwrite;
};

struct TUX8400Entry {
    QString Tag;
    int Unit = 0;
    QString Address12;
};

class TUX8400Upload {
public:
    TUX8400Upload(const QString &exchangeFolder, const QString &templatesFolder);

    TUX8400Hooks Hooks;
    QString ProgramPath;
    int FlagChecks = 100, CheckMs = 50;
    // A DU step whose flag never comes is run again this many times, then given up.
    int MaxDuRetries = 10;

    // The UX8400 reader rows in table order.
    static QList<TUX8400Entry> Terminals(StationDb &db);
    // The whole sequence for one terminal; true when it ran to the end of the user list.
    bool Upload(const TUX8400Entry &entry);

private:
    bool run(const QString &address, int unit, const QString &command, bool wait);
    void message(const QString &text);

    QString folder_, templates_;
};

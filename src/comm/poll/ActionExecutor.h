#pragma once
// The action timer's executor: the queue walk that runs every due entry of the action queue
// (condition actions, output-off entries and their second try, auto-correct card installs),
// the condition's actions from cond_act, its e-mail and SMS alerts, and the camera event a
// saved transaction left for the timer.
//
// Device commands go out through one hook (the command layer's Send_Command); e-mail, SMS
// and camera systems through the notification layer's calls, set by the station.

#include <QString>
#include <functional>

class StationDb;
class TMainTimerWork;
class TAlarmPoints;

struct ActionExecutorHooks {
    // One command to the device or point tag; data carries the card of command 0. True when
    // the command succeeded.
    std::function<bool(const QString &targetTag, int commandNo, const QString &data)> sendCommand;
    // The line's job queue: an action that uses the line is given as a job, run at once when
    // the line is free, else in its turn once the command before it ends; done hears whether
    // it was carried out (false also when its line went down before its turn). Unset: the
    // action runs at once.
    std::function<void(const QString &what, std::function<bool()> job, std::function<void(bool)> done)> onLine;
    // The notification layer: one e-mail, one SMS handed to the sender, which works off the
    // GUI thread; true when it took the send (its outcome is logged when it ends).
    std::function<bool(const QString &to, const QString &subject, const QString &body)> sendEMail;
    std::function<bool(const QString &number, const QString &title, const QString &text)> sendSMS;
    // The main window: a temporary text in the user label, and the user label's text.
    std::function<void(const QString &)> showStatusMessage;
    std::function<QString()> userLabelText;
    // The map window's camera requests: the latest picture of a camera, the frames of a
    // camera controller.
    std::function<void(const QString &camera, const QString &requestText)> cctvRequestLatest;
    std::function<void(const QString &device)> retrieveFrames;
};

class TActionExecutor {
public:
    TActionExecutor(TMainTimerWork &work, StationDb &db, TAlarmPoints &points);

    ActionExecutorHooks Hooks;

    // The action timer's step: the pending camera event, else one turn of the queue walk.
    void ExecuteActions();
    // One turn: the first due entry of the queue, taken off and run; the next turn of the
    // timer goes on with the next.
    void QueueWalk();
    void TakeAction(const QString &entry);
    // One action of a rule. An action that uses the line is a job on the line's queue; the
    // result is its command's when it ran at once, true when it waits its turn (outcome hears
    // the command's result once it ran, either way).
    bool GoOnAction(const QString &deviceText, QChar code, const QString &timeText = {}, const QString &message = {},
                    const QString &pointText = {}, std::function<void(bool)> outcome = {});
    void TakeAutoCorrectAction(const QString &entry);
    void PutOffCondition(const QString &outputTag);
    bool CCTVCondAction(const QString &message, const QString &timeText);

private:
    bool cameraEvent();
    bool send(const QString &target, int commandNo, const QString &data = {});
    bool runAction(const QString &deviceText, QChar code, const QString &pointText);
    void runEntry(const QString &entry);
    TMainTimerWork &work_;
    StationDb &db_;
    TAlarmPoints &points_;
};

#pragma once
// The condition rules of a device: a saved transaction whose code a rule of the device
// lists appends the rule's entry to the action queue, delayed by the rule's seconds for
// that code. The entry is the delay and the rule code, followed (when alerts or cameras are
// configured) by the transaction's sequence key and status line.

#include <QString>

class StationDb;
struct TSavedTrans;

class TCondRules {
public:
    explicit TCondRules(StationDb &db);
    // device: the device the rules are kept under; statusLine: the transaction's status line.
    void Run(const TSavedTrans &t, const QString &device, const QString &statusLine);
    // Whether rules are looked at for a transaction of this device at all.
    static bool Apply(const QString &device);

private:
    void runServer(const TSavedTrans &t, const QString &device, const QString &statusLine);
    void runLocal(const TSavedTrans &t, const QString &device, const QString &statusLine);
    QString delayOf(const QString &device, const QString &ruleCode, QChar code);
    StationDb &db_;
};

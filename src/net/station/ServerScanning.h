#pragma once
// The server operator's switch of polling from the server window: the scanning state
// flips, the audit trail and the log record who did it. The caption the poll panel shows
// afterwards is returned (empty while polling runs).

#include <QString>
#include <functional>

QString ToggleServerScanning(const std::function<void(const QString &action, const QString &target)> &audit);

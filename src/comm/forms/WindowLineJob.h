#pragma once
// A window's operation that needs the line: the window's controls are off while it waits its
// turn, and closing the window withdraws it with a log line. A waiting operation whose line
// goes down is logged as not run and gives the window its controls back.

#include "comm/poll/LineJobs.h"

#include <QString>
#include <functional>

class QWidget;

// waits counts the window's operations still waiting; it lives in the window and is touched
// only while the window does.
// The operation is a job on line (RunWindowJob): one the line went down under is told; at
// once when there is no queue.
// With ownStack the operation is long work on a stack of its own (RunWindowJob): op must not
// use the window, which may close while it waits for its device.
void RunWindowOnLine(QWidget *window, int &waits, TLineJobs *line, const QString &what, std::function<void()> op, bool ownStack = false);

#pragma once
// The action queue: follow-up actions waiting for their moment. Every entry starts with its
// delay in seconds, three characters right-aligned and blank-padded ("  5", " 30", "120");
// the system timer counts it down once a second and the action timer executes the entries
// whose delay reads "  0". Characters 4 to 6 name the entry's kind.

#include <QString>
#include <QStringList>

inline QStringList ActionQueue;

// The delay text of an entry: right-aligned in three characters.
QString ActionDelayText(int seconds);
// True when the entry is due.
inline bool ActionDue(const QString &entry) { return entry.left(3) == QLatin1String("  0"); }

// The door sender shows its "Fail to Send: " box only while this is true; callers that run
// without an operator (the condition actions, the web server) clear it around a send, and
// the failed readers then go to the log only.
inline bool SendErrorPopups = true;

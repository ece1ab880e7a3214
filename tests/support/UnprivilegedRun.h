#pragma once
// Folder and file permissions do not stop the super-user, and tests often run as one.
// A test that needs a write to be refused runs that write here: in a child process that
// has given up its privileges when it had any.

#include <QString>
#include <QtGlobal>
#include <functional>

// Makes the folder (and the folders above it, up to "/") searchable by an unprivileged
// user, so a child without privileges can reach files the test prepared.
void OpenPathForOthers(const QString &folder);

// Runs body in a child process; as the super-user the child first becomes an unprivileged
// user (uid and gid 65534). Returns the body's result (0 to 255), or -1 when the child
// could not be started, did not end within timeoutMs or died.
int RunUnprivileged(const std::function<int()> &body, int timeoutMs = 10000);

// Runs body in a child process whose writes stop at room bytes into any file (a write beyond
// fails, as on a disk that is full), privileges kept. Returns as RunUnprivileged.
int RunOnFullDisk(qint64 room, const std::function<int()> &body, int timeoutMs = 10000);

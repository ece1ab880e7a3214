#pragma once
// The database login files beside the program (".tab"): a user name and a password of up to
// 32 bytes each, hidden in a block of 1024 bytes by a positional code of the station's own.

#include <QString>

// Missing file: both outputs "NULL" and false. Otherwise reads the first 1024 bytes, sets the
// user name and, when the stored password is not empty, the password, and answers true.
// A short or damaged file answers false and leaves the outputs as they were.
bool ReadDBLogin(QString &userName, QString &password, const QString &fileName);

// Writes a login file that ReadDBLogin reads back (the setup's side). False when a name
// is longer than 32 bytes or the file cannot be written; an existing file is replaced whole,
// readable by its owner only.
bool WriteDBLogin(const QString &userName, const QString &password, const QString &fileName);

// A file that holds a secret (a login file, a connection description with a password)
// should be readable by its owner only: logs a warning once per run when others can read
// it, and answers whether it did. The station goes on either way.
bool WarnIfReadableByOthers(const QString &fileName);

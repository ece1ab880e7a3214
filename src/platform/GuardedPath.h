#pragma once
// The one way a name that comes from outside (a record's photo name, a picked file, an
// imported file name) is joined to the folder it must stay in.

#include <QString>

// folder + name when the name names an entry directly inside the folder; empty otherwise:
// an empty folder or name, ".", "..", a name holding "..", a separator of either kind or a
// NUL character, a leading "/", or an entry that resolves (through a link) to a place
// outside the folder.
QString GuardedJoin(const QString &folder, const QString &name);

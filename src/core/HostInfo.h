#pragma once
// Texts about the computer for the log and the information dialogs.

#include <QString>

// The host name when it has at most 14 characters (the old 15-byte buffer with its
// terminating zero); empty otherwise or on failure.
QString GetPCName();
// Operating system name, version and build: "%s %d.%d (Build %d: %s)", or without the
// ": %s" part when the system gives no release text.
QString WindowsVersionText();
// "%d GB  Free: %d MB" of a file system: empty text = the current folder's, a letter A-Z =
// the program folder's (this system has no drive letters); empty for anything else.
QString DiskSizeText(const QString &drive);
// The station's own IPv4 address for a host name: the first IPv4 address the name resolves
// to (empty when it resolves to none); for an empty name this computer's first address other
// than the loopback one, else the loopback address.
QString StationIPAddress(const QString &hostName);
// Total physical memory in MiB with thousands separators and " MB".
QString MemorySizeText();

// Pieces of the texts above, kept apart so their layout can be checked with fixed numbers.
QString FormatDiskSize(quint64 totalBytes, quint64 freeBytes);
QString FormatMemorySize(quint64 totalMiB);

#pragma once
// Serial ports are named COM1 to COM32 throughout the station (settings, logs, the
// communication setup). This map gives each name its device path on this machine.

#include <QString>
#include <QStringList>

constexpr int MaxComPortNo = 32;

// Device path of COMn. By default COMn is "/dev/ttyS<n-1>" (COM1 is /dev/ttyS0); the
// settings file may name any other path (a USB adapter, a pseudo-terminal in tests).
// A number outside 1..32 gives an empty path.
QString ComPortPath(int n);
// Names the device path of COMn; an empty path restores the default. Numbers outside
// 1..32 are ignored.
void SetComPortPath(int n, const QString &path);
// Every COMn back to its default path.
void ResetComPortPaths();
// The names ("COM1", ...) of the ports whose device exists on this machine, in number
// order: the serial port list the communication setup offers.
QStringList PresentComPortNames();

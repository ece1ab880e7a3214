#pragma once
// The device an exchange on the controller line is with: the poll cycle's, an operator
// command's or a line job's. The line's engine owns it and sets it as its states take a
// device; the wire's calls that frame, send or read take it, and keep none of it.

#include <QString>

struct TAddressedDevice {
    QString Name;  // its tag, up to 30 characters
    QString Model; // its controller type, up to 20 characters
    int Unit = 0;
    // Host and port text of its LAN converter; empty for a device on a serial bus.
    QString Address;
    // Reached through the line's TCP link rather than a serial port.
    bool OnLink() const { return !Address.trimmed().isEmpty(); }
};

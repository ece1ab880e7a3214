#pragma once
// What the card holder side asks of the device family windows (fingerprint controllers, the
// desk MIFARE reader), which the device families' installers publish as services.

#include <QString>

// A master unit of the fingerprint controllers (the service IFingerprintMasters).
bool IsMaster8KS(const QString &readerTag);

// The desk MIFARE reader window on the main serial port, which the card holder editors open
// and keep in step with the duplicate card list; published by the desk reader's installer.
struct IDeskReader {
    static constexpr const char *ServiceName = "IDeskReader";
    virtual ~IDeskReader() = default;
    // Made on the main serial port (once) and shown.
    virtual void Open() = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    // The duplicate card list: a card taken off it, the list read anew (false when it could
    // not be), whether the last card read is on it. Each does nothing while the window is
    // not open.
    virtual void DeleteDupCard(const QString &card) = 0;
    virtual bool GetDupList() = 0;
    virtual bool LastCardIsDup() = 0;
    virtual void SetPanel(const QString &text) = 0;
};

// The desk reader is on the controllers' own serial port (its port number is one of the
// bus's): each of its exchanges is then a job on the controllers' line that takes the port for
// that exchange alone. On a port of its own it takes nothing of the controllers' line. Either
// way polling goes on while a card holder editor is open.
bool DeskReaderOnBusPort();

// The desk reader while its window is open and the duplicate card list is in use; nullptr
// otherwise.
IDeskReader *DupListDeskReader();

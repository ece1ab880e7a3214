#pragma once
// What the card holder side asks of the device family windows (fingerprint controllers,
// enrolment units, the desk MIFARE reader, the dialer). The device family side installs a
// handler for each name; until it does, a call does the least and answers false, so no
// caller takes it for work done.

#include <QString>

// A master unit of the fingerprint controllers (the service IFingerprintMasters).
bool IsMaster8KS(const QString &readerTag);

// The desk MIFARE reader window on the main serial port.
bool UX787_Open();         // created by a card holder editor and shown
bool UX787_IsOpen();
void UX787_Close();
void UX787_DeleteDupCard(const QString &card);
bool UX787_GetDupList();
bool UX787_LastCardIsDup();
void UX787_SetPanel(const QString &text);

// The dialer's "&Setup": the modem setup window for its modem.
bool Dialer_Setup(const QString &modemTag);

#pragma once
// The device icon states the web server's floor-plan feed reads: one entry per device, the
// tag right-aligned in 12 characters followed by its status text. A device's entry changes
// only when the first six characters of its status change; that raises the server's
// icons-changed flag. A device seen for the first time gets its entry without raising it.

#include <QStringList>

class TWebServer;

class TWebIconStatusList {
public:
    // Devices kept at most; the statuses of further devices are passed over (logged once).
    static constexpr int MaxDevices = 4096;
    static constexpr int TagWidth = 12;
    static constexpr int ComparedChars = 6;

    // True when a known device's entry changed.
    bool RefreshIconStatus(const QString &tag, const QString &status);
    const QStringList &Entries() const { return entries_; }
    // The status kept for a device; false when it has no entry.
    bool StatusOf(const QString &tag, QString &status) const;

private:
    qsizetype find(const QString &tag) const;
    QStringList entries_, tags_, statuses_;
    bool fullLogged_ = false;
};

// Makes the server keep its icon states in list.
void InstallWebIconStatus(TWebServer &server, TWebIconStatusList &list);

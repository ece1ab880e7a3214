#pragma once
// The setup windows that the system and utilities pickers open, each owned by the installer
// of the library the window belongs to (published as services; see core/TypedServices.h).
// Each opens modally over the main window.

#include <QString>

// The access rights' time windows: published by the time model's installer.
struct ITimeWindows {
    static constexpr const char *ServiceName = "ITimeWindows";
    virtual ~ITimeWindows() = default;
    // The timers, on the timer named (empty: the first); true when a timer was saved.
    virtual bool EditTimers(const QString &startTag) = 0;
    virtual void EditTimeZones() = 0;
    // The holidays, or the holiday sets where those are in use.
    virtual void EditHolidays() = 0;
};

// The station's settings windows: published by the settings windows' installer.
struct ISettingsWindows {
    static constexpr const char *ServiceName = "ISettingsWindows";
    virtual ~ISettingsWindows() = default;
    virtual void EditPreferences() = 0;
    virtual void EditCommSetup() = 0;
};

// The backup and restore window: published by the backup windows' installer.
struct IBackupWindows {
    static constexpr const char *ServiceName = "IBackupWindows";
    virtual ~IBackupWindows() = default;
    virtual void OpenBackupRestore(bool restore) = 0;
};

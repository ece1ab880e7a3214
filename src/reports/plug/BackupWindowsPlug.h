#pragma once
// The backup and restore windows' installer ("Backup1", "Restore1"): the local tables are
// backed up as table files, the server's database by its own backup; after a restore the
// reader scan list is built again, and the restored transactions are counted on the map
// window's status bar.
//
// Publishes the backup and restore window for the utilities picker (IBackupWindows,
// core/SetupWindows.h).

class TPlugContext;

void InstallBackupWindows(TPlugContext &context);

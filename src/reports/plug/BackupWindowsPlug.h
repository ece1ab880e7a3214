#pragma once
// The backup and restore windows' installer ("Backup1", "Restore1"): the local tables are
// backed up as table files, the server's database by its own backup; after a restore the
// reader scan list is built again, and the restored transactions are counted on the map
// window's status bar.
//
// Named services it answers: "ShowBackupRestore" ("0" backup, "1" restore; the utilities
// picker's).

class TPlugContext;

void InstallBackupWindows(TPlugContext &context);

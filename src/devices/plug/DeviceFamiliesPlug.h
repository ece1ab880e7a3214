#pragma once
// The device families the station drives beside its controllers, one line each in the table
// of DeviceFamiliesPlug.cpp: the family's id, its settings section, its window's class, whether
// the settings switch it on, the installer of its windows and menus, what makes it, what starts
// it once the engine runs and what ends it. A family is one folder of devices/ and one line
// there; the main window adds them all with AddDeviceFamilies and names none of them.
// The families' installers run in the order of their lines (one shared by several families
// once), then InstallDeviceFamilies, which walks the table at the role start and the stop:
// - a server makes every family that is on before its operator logs in, except those marked
//   to wait for the operator, which it makes just before the scan list, and starts those
//   with a start once its engine runs;
// - a client station makes its families that are not one of a kind once its scan list is
//   built, then the first of the one-of-a-kind families that is on, in the client's order;
// - the single station makes the first one-of-a-kind family that is on once its operator is in.
// The exit ends them, the last line first, at each line's stop stage.

class TInstallerRegistry;
class TPlugContext;

enum class TDeviceFamily {
    EnrolUnits,     // the enrolment units ([QJ804])
    FpTerminals,    // the fingerprint terminals ([ZKFP])
    JwTerminals,    // the second fingerprint terminal family ([JWFP])
    IOModules,      // the alarm I/O modules ([UMZ] in the settings table)
    FpControllers,  // the fingerprint controllers ([OV8KS])
};

// Adds every family's installer and then the families' own (InstallDeviceFamilies) to the
// station's installers, at the place the caller reaches.
void AddDeviceFamilies(TInstallerRegistry &installers);
void InstallDeviceFamilies(TPlugContext &context);
// The family made whatever the settings say, as the role start makes it; false where the
// station's edition does not drive it or the families are not installed.
bool MakeDeviceFamily(TPlugContext &context, TDeviceFamily family);

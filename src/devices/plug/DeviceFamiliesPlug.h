#pragma once
// The device families the station drives beside its controllers, one line each in the table
// of DeviceFamiliesPlug.cpp: the family's settings section, its window's class, whether the
// settings switch it on, what makes it, what starts it once the engine runs and what ends it.
// A family is one folder of devices/ and one line there; the installer walks the table at
// the role start and the stop:
// - a server makes every family that is on before its operator logs in, except those marked
//   to wait for the operator, which it makes just before the scan list, and starts those
//   with a start once its engine runs;
// - a client station makes its families that are not one of a kind once its scan list is
//   built, then the first of the one-of-a-kind families that is on, in the client's order;
// - the single station makes the first one-of-a-kind family that is on once its operator is in.
// The exit ends them, the last line first, at each line's stop stage.

class TPlugContext;

void InstallDeviceFamilies(TPlugContext &context);

#pragma once
// The alarm I/O modules: their driver, made with the main window and published as a part
// (TIOModuleStation), wired by InstallIOModules to the operator's point commands, the client
// station's module-state poll and the transaction fan-out. The role start makes them when the
// settings table enables them ([UMZ] Enable; the table of device families,
// devices/plug/DeviceFamilies): the module table and the cache are read, and on a server
// station their poll status gets a panel of its own on the server window ("UMZPoll_Panel":
// the module polled, then "UMZ.OK" or "UMZ.Error"), added to the layout the main window lends.
// StartIOModules opens the link
// (on a server the poll timer runs too); EndIOModules (the exit sequence) stops them and
// writes the cache.

class TPlugContext;

void InstallIOModuleStation(TPlugContext &context);
void MakeIOModules(TPlugContext &context, bool serverStation);
bool StartIOModules(TPlugContext &context, bool serverStation);
void EndIOModules(TPlugContext &context);

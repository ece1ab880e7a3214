#pragma once
// The companion programs started from the main window's menus: "Daily Analysis" at the end of
// the View menu (shown while [Chart] Enable is on), and in the Help menu the company's home
// page ("OVRA1", captioned by the company's own name where the settings give one; an address
// goes to the web browser, only a program named in its place is run) and the web agent
// ("WebAgent1"). Each program gets its launch argument (core/CompanionArguments). Its start
// runs the programs that start with the station: the attendance agent, ZORuzid on a server
// and the single station's update check.

class TPlugContext;

void InstallCompanionPrograms(TPlugContext &context);

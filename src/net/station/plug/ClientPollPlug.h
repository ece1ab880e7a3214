#pragma once
// A networked client's poll of the server: the station link it shares with the command layer,
// the engine's poll steps, and the answers from the server shown in the windows they belong to
// (job progress and results, the forced logout, the map window's scan and transaction panels,
// the interchange view, the input points). It wires the command layer, the poll engine and the
// client poll to the windows, the station link and the device families of the higher
// libraries, so it is a library of its own above them all.

class TPlugContext;

void InstallClientPoll(TPlugContext &context);

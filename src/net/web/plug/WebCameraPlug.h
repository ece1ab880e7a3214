#pragma once
// The web camera's installer: the capture window behind the snapshot and web camera windows,
// the camera's settings, the camera panel's video buttons and the fan-out's snapshot of a
// transaction. It wires the camera panel (net/web/forms) to the console's capture window
// (console/forms), so it is a library of its own above both.

class TPlugContext;

void InstallWebCamera(TPlugContext &context);

#pragma once
// The console's live windows in the main window: the backdrop panel with the photo wall and
// today's statistics behind the work area's windows (its snapshots from the transaction
// fan-out), the notifications window and the car-park counters (counted by the fan-out) with
// their "Car Park Counters" item of the Utilities menu and the controller dialog. Publishes
// the notifications window (INoticeWindow: the card upkeep's notices shown) and the car park
// dialog (ICarParkWindow); its start starts the photo wall once (while [System] NewUI is on).
// Publishes TPhotoWallPanel, TNoticeForm and TCpCountForm (each while it exists) as parts.
// It wires the console's windows to the card holder windows and the command layer, so it is
// a library of its own above them.

class TPlugContext;

void InstallConsoleLive(TPlugContext &context);

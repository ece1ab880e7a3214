#pragma once
// The floor-plan map's installer: the picture blobs (the service IPictureBlobs,
// core/PictureBlobStore.h); and, made by its start at the end of the main
// window's creation, the map window and the latest-photo window wired to
// the scan list, the alarm I/O modules, the alarm points, the one-second kick, the transaction
// saver, the client poll and the action queue's camera requests; the map's own commands
// (its pop-up menus as jobs on the line, its tool-bar buttons answered by the main window's
// actions, the view menu's map items, the latest photo shown or hidden); the last transaction's
// line above the status line; and the map window for other windows
// and parts (IMapWindow: its card list refreshed, its status panels, its help button, its
// buttons by the operator's rights, the newest picture of its camera). The map window is framed in the main window's work area; the service IMapDocking
// (the main screen refreshed, and its start as a station's main screen is shown) docks it
// there as a maximised child or
// sets it apart, hidden, by the check mark of "Floor Plan Panel", in the default edition and
// the networked edition's new UI; closing its frame unticks that item, and where the map is
// the main screen its frame offers no close. The windows go as the main window goes. Publishes TPictureBlobs,
// TMapForm and TLatestPhotoDlg as parts. It wires the map to the alarm I/O modules
// (devices), so it is a library of its own above both.

class TPlugContext;

void InstallMapWindows(TPlugContext &context);

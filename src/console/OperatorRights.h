#pragma once
// The logged-in operator's rights turned into the state of the main window's controls:
// which pull-down menu items, main buttons, new-interface buttons and map buttons each right
// enables, the state before any login, and the departmental lists of the operator.

#include "core/PriorityLevels.h"

#include <QList>
#include <QString>
#include <optional>

class StationDb;

// One control by object name: enabled or not, and shown or hidden where the rights say.
struct TControlState {
    QString name;
    std::optional<bool> enabled; // unset: left as it is
    std::optional<bool> visible;
};

// The pull-down menu items in the order they are set. netEdition: the networked edition's
// branches for the view and tree items.
QList<TControlState> PDMenuStates(const TPriorityRights &rights, bool netEdition);
// The main window's buttons.
QList<TControlState> MainButtonStates(const TPriorityRights &rights);
// The large buttons of the alternative main screen.
QList<TControlState> Panel4ButtonStates(const TPriorityRights &rights);
// The map window's buttons; treeViewChecked: the tree view item carries its check mark.
QList<TControlState> MapButtonStates(const TPriorityRights &rights, bool netEdition, bool treeViewChecked);
// The menu items an edition does not offer, hidden once the edition is known: the plain
// edition (neither networked nor single-station) runs no attendance program, web agent or
// terminal template upload, and acknowledges alarms only from its map.
QList<TControlState> EditionMenuStates(bool netEdition, bool stdEdition);
// Every rights-driven menu item disabled (hidden where said): the state without an operator.
// The setup menu stays enabled, so that its logout and exit entries can be reached.
QList<TControlState> AllPDMenusDisabled();

// The departments and controllers of the operator's departmental access group as quoted
// comma lists; "_ALL_" for the group "All"; "''" (matches nothing) without an operator row
// or group rows.
void GetARDeptList(StationDb &db, const QString &userId, QString &departments, QString &controllers);

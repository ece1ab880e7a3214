#pragma once
// The hooks left empty on purpose of every library, and the check of the installers'
// hooks against them, made with the census of the hook structs the build draws from the
// headers of src/.

#include "core/HookNotes.h"
#include "host/InstallerRegistry.h"

// Every library's list of the hooks it leaves empty on purpose, together.
const std::vector<THookLeftEmpty> &HooksLeftEmpty();
// The census of the hook structs of src/ (generated at build time).
THookCensusReader HookCensusReader();
// The check of every build: a hook of the installers' structs that nothing assigned and no
// list names for the edition is logged and shown with the hooks it names, and true is
// answered: the station does not run with it. The edition is the one the station runs as (0
// before it is known: a hook listed for any edition passes); it is the same check the test
// of every edition makes.
bool RefuseIncompleteInstallers(const TInstallerRegistry &registry, unsigned edition);
// The check after the installers have installed: an interface a library asks for
// (NeedService) that no installer published is logged and shown with the interfaces it names,
// and true is answered: the station goes no further.
bool RefuseUnpublishedServices();
// The same for the parts the installers and the main window declared they need (NeedPart):
// one that no installer published is named, with who needs it, and the station goes no further.
bool RefuseMissingParts(const TPlugContext &context);

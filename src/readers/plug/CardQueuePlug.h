#pragma once
// The card queue's installer: the server's store-and-forward card queue, its sends through the
// command layer, each of its jobs as a job on the line, the scan list's down readers, and the
// poll engine's start step that gives it its turns. Publishes TCmdQueue as a part.

class TPlugContext;

void InstallCardQueue(TPlugContext &context);

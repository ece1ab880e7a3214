#pragma once
// The image viewer the online transaction window and the map open on a picture file.

class TPlugContext;

void InstallImageViewerLink(TPlugContext &context);

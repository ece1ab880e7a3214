#pragma once
// Report previews in the operator's language: with the international option on, every
// preview window gets its caption and tool-bar hints from the text table as it is made.

class QWidget;

// Re-captions one preview window (nothing with the international option off).
void TranslatePreview(QWidget *preview);
// Sets and clears the preview hook of the report layer.
void InstallPreviewCaptions();
void RemovePreviewCaptions();

#pragma once
// The camera's live picture as the snapshot window shows it: in the panel chosen with
// VideoCapture::SetCapturePanel, with the camera's source and format dialogs. Owned by the
// console's capture window (published as a service; see core/TypedServices.h).

struct ICameraCapture {
    static constexpr const char *ServiceName = "ICameraCapture";
    virtual ~ICameraCapture() = default;
    // The capture window opened in the chosen panel; false when it could not be (no panel,
    // no camera driver).
    virtual bool OpenWindow() = 0;
    // At most this many frames a preview shows before it stops by itself.
    virtual void SetFrameLimit(int frames) = 0;
    virtual void StartPreview() = 0;
    virtual void CloseWindow() = 0;
    // The operator's choice of the camera and of its format, while the window is open.
    virtual void ShowSourceDialog() = 0;
    virtual void ShowFormatDialog() = 0;
};

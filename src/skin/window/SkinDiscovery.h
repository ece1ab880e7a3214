#pragma once
// Control discovery: which painter, if any, draws a control of a skinned window. The
// answer depends on the control's class, its Tag, the skin's SkinControls flags, its class
// map (Skin3rd) and the OnSkinControl callback, and on whether the skin has the pictures
// the painter needs.

class QWidget;
class TSkinData;

// The painters a control can get. The first group are buttons and edits, the second bars,
// panels and group boxes, the third tabs and headers, the last scroll bars.
enum class TSkinPainterKind {
    None,
    PushButton, BitButton, MenuButton, ToolButton, CheckBox, RadioButton, ComboBox, Edit, SpinBox,
    StatusBar, ProgressBar, TrackBar, GroupBox, Panel, Dialog, Sizer,
    TabWidget, TabBar, TabSheet, Header,
    ScrollBar, ScrollArea, ListView,
};

// The painter the control's class asks for, before any skin is consulted.
TSkinPainterKind SkinPainterKindOf(const QWidget *widget);

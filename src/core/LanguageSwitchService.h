#pragma once
// The switch to the language of the settings: the language file loaded, the windows
// re-captioned and the reserved words converted when the language changed. The start and
// the preferences ask for it; the language switch's installer owns it (published as a
// service; see core/TypedServices.h).

struct ILanguageSwitch {
    static constexpr const char *ServiceName = "ILanguageSwitch";
    virtual ~ILanguageSwitch() = default;
    // False when the language file could not be loaded (international texts are then off).
    // redrawMap: the floor plans are redrawn after a conversion (the preferences' switch; at
    // the start the map is not made yet).
    virtual bool SwitchLanguage(bool redrawMap) = 0;
};

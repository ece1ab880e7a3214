#pragma once
// The card holder editor as other windows reach it (the main window's database chooser, the
// photo wall's and the notices' card): owned by the card holder windows' installer (published
// as a service; see core/TypedServices.h).

class QWidget;

struct ICardHolderWindows {
    static constexpr const char *ServiceName = "ICardHolderWindows";
    virtual ~ICardHolderWindows() = default;
    // Opens the editor of the edition's database; nullptr when it could not be opened.
    virtual QWidget *OpenCardHolders() = 0;
};

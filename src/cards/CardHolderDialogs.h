#pragma once
// The small windows the card holder editors and the photo wall open over themselves: the list
// editor of a user field, the temporary card window, the picture picker and the camera's
// snapshot. Owned by the card companion windows' installer (published as a service; see
// core/TypedServices.h).

#include <QChar>
#include <QString>

// How the temporary card window ended: Ending 'I' (a temporary card issued) or 'R' (the loan
// returned) with the temporary card number; anything else changed nothing.
struct TTempCardOutcome {
    QChar Ending;
    QString Card;
};

struct ICardHolderDialogs {
    static constexpr const char *ServiceName = "ICardHolderDialogs";
    virtual ~ICardHolderDialogs() = default;
    // The editor of a user field's list ("User1", "User2"), modal, under the caption given
    // (empty: its own).
    virtual void OpenListEditor(const QString &list, const QString &caption) = 0;
    // The temporary card window over a holder's own card, modal.
    virtual TTempCardOutcome TempCardDialog(const QString &staff, const QString &card, const QString &department,
                                            const QString &name) = 0;
    // The picture picker, modal: the file name chosen, empty when none was.
    virtual QString PickPicture(const QString &current) = 0;
    // The camera's snapshot, modal, saved in the photo folder under the card's name; true
    // when a picture was saved.
    virtual bool SnapShot(const QString &card) = 0;
};

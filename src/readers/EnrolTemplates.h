#pragma once
// The enrolment units' fingerprint templates, which the card holder control keeps in step with
// the cards it installs and removes; owned by the enrolment units' installer (published as a
// service; see core/TypedServices.h). While the units' family is off nothing is done.

#include <QChar>
#include <QString>

struct IEnrolTemplates {
    static constexpr const char *ServiceName = "IEnrolTemplates";
    virtual ~IEnrolTemplates() = default;
    // Whether the units keep the templates of removed cards; false while the family is off.
    virtual bool KeepTemplates(bool keep) = 0;
    // A card's template on a reader's unit, by the operation's kind; false while the family
    // is off or when the unit did not take it.
    virtual bool Template(QChar kind, const QString &readerTag, const QString &card) = 0;
};

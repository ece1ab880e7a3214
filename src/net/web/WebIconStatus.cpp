/*
 * Keeps one status per device in three parallel lists that share an index, and tells the caller
 * whether a known device's state changed. The installed hook passes the server's status updates to
 * the list by reference, so the list must outlive the hook.
 */
#include "net/web/WebIconStatus.h"

#include "net/web/WebServer.h"

#include "core/Logger.h"

qsizetype TWebIconStatusList::find(const QString &tag) const
{
    // Matched on the whole tag, so a tag longer than the column still finds its own entry.
    return tags_.indexOf(tag.trimmed());
}

bool TWebIconStatusList::RefreshIconStatus(const QString &tag, const QString &status)
{
    const QString entry = tag.rightJustified(TagWidth, QLatin1Char(' ')) + status;
    const qsizetype i = find(tag);
    if (i < 0) {
        if (entries_.size() >= MaxDevices) {
            if (!fullLogged_) DText(999, QStringLiteral("<Web.RefIC> icon list full at ") + QString::number(MaxDevices) + QStringLiteral(" devices"));
            fullLogged_ = true;
            return false;
        }
        entries_.append(entry);
        tags_.append(tag.trimmed());
        statuses_.append(status);
        return false;
    }
    // Text past the sixth character is no change: "Normal 1" followed by "Normal 2" returns false,
    // and the older text stays in both the entry and StatusOf.
    if (statuses_.at(i).left(ComparedChars) == status.left(ComparedChars)) return false;
    entries_[i] = entry;
    statuses_[i] = status;
    return true;
}

bool TWebIconStatusList::StatusOf(const QString &tag, QString &status) const
{
    const qsizetype i = find(tag);
    if (i < 0) return false;
    status = statuses_.at(i);
    return true;
}

void InstallWebIconStatus(TWebServer &server, TWebIconStatusList &list)
{
    server.Hooks.RefreshIconStatus = [&list](const QString &device, const QString &status) { return list.RefreshIconStatus(device, status); };
}

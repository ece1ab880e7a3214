// Reading the master terminal's users and templates into the template store.
#include "devices/fpterm/FpTerminals.h"

#include "core/AuditTrail.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"

namespace {
// The same text that "%10.10u" gives for card number 0. Tests for "no card" compare strings, so
// the two forms must stay alike.
const QString kNoCard = QStringLiteral("0000000000");
// Card number without leading zeros, for messages: "0000012345" shows as 12345.
QString plain(const QString &card) { return QString::number(card.toULongLong()); }
}

// Reads the fingers of one user into template files; count gets the number read.
bool TFpTerminals::readFingers(const QString &key, const QString &card, const QString &password, bool toMemo, int &count)
{
    IFpTermA *c = curControl_;
    count = 0;
    const int id = key.toInt();
    // Ten fingers are tried with the extended setting, otherwise just 0 and 1.
    const int last = IniCfg.ZKFP.F18Ext ? 9 : 1;
    const QString suffix = password.trimmed().isEmpty() ? QString() : QStringLiteral(" (PW)");
    for (int finger = 0; finger <= last; ++finger) {
        QByteArray tmpl;
        int flag = 0;
        bool ok;
        if (IniCfg.ZKFP.Alg10 || IniCfg.ZKFP.F18Ext) ok = c->TermGetTemplateExt(MachineNo, QString::number(id), finger, flag, tmpl);
        else if (IsF18) ok = c->TermGetTemplate(MachineNo, QString::number(id), finger, tmpl);
        else ok = c->TermGetTemplate(MachineNo, id, finger, tmpl);
        // An empty template or one above the store's size is treated like a failed read, so it is
        // neither counted nor saved.
        if (ok && (tmpl.isEmpty() || tmpl.size() > TFpTemplateStore::TemplateSize)) {
            DText(999, key + QStringLiteral(": template of finger ") + QString::number(finger) + QStringLiteral(" has a bad length"));
            ok = false;
        }
        if (ok) {
            // Raised before the name is chosen, so the first finger found gets the plain name
            // whatever its index.
            ++count;
            DText(999, key + QStringLiteral(" - (") + plain(card) + QLatin1Char(')') + suffix);
            progress(key + QStringLiteral(" - Finger") + QString::number(finger) + QStringLiteral(" uploaded. (") + plain(card) +
                         QLatin1Char(')') + suffix,
                     toMemo);
            // With F18Ext the files are numbered by order found: fingers 3 and 7 of user 000123
            // become Users_000123.tpl and Users_000123_1.tpl. Otherwise a second file carries the
            // finger's index, which can only be 1. InstallTemplate looks for these same two names.
            const QString name = count == 1 ? QStringLiteral("Users_") + key + QStringLiteral(".tpl")
                                 : IniCfg.ZKFP.F18Ext
                                     ? QStringLiteral("Users_") + key + QLatin1Char('_') + QString::number(count - 1) + QStringLiteral(".tpl")
                                     : QStringLiteral("Users_") + key + QLatin1Char('_') + QString::number(finger) + QStringLiteral(".tpl");
            Store.SavetoTemplateFile(name, tmpl);
        } else if (!IniCfg.ZKFP.F18Ext) {
            // A user with a card or password may well have no finger, so the memo line is kept for
            // users with neither. With F18Ext this branch is not reached, since unused fingers are
            // expected among ten.
            if (card == kNoCard && password.trimmed().isEmpty()) progress(key + QStringLiteral(" - Error reading finger 0"), toMemo);
            DText(10, key + QStringLiteral(": Failed to retrieve FP."));
        }
    }
    return count > 0;
}

// Connects to the given terminal and reads all its users into the store through UploadTemplates.
bool TFpTerminals::UploadAll(const QString &addressText, int port)
{
    try {
        QString address, why;
        int ignored = 0;
        // Only the text before the first colon is parsed as the address. The port comes from the
        // argument, and the one the parser returns is dropped.
        if (!ParseFpAddress(addressText.section(QLatin1Char(':'), 0, 0), IPByDomainName, address, ignored, &why)) {
            DText(999, QStringLiteral("F8.Failed to connect: ") + addressText + QStringLiteral(" (") + why + QLatin1Char(')'));
            return false;
        }
        DText(0, QStringLiteral("Upload.ips=") + address + QLatin1Char(' ') + QString::number(port));
        // Lives until the return, so the turn covers the whole read and not just the connection.
        const auto turn = CommandTurn(address, port);
        bool connected = false;
        if (!SwitchToCurrentF8(QString(), address, port, connected) || !curControl_) {
            DText(999, QStringLiteral("F8.Failed to connect: ") + addressText);
            return false;
        }
        // Done only after the terminal has answered the switch, so a failed connection leaves the
        // old card file in place.
        if (StdEdition) Store.DeleteCardFile();
        return UploadTemplates();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpAll>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Walks through the users of the connected terminal, reads their fingers and stores one card
// record for each user that has a finger, a card or a password. The mode letter saved here is what
// InstallTemplate later acts on. One failed save makes the result false, but the remaining users
// are still read.
bool TFpTerminals::UploadTemplates()
{
    IFpTermA *c = curControl_;
    if (!c || !c->TermReadUsers(MachineNo)) {
        DText(0, QStringLiteral("Failed to upload template."));
        return false;
    }
    bool cardOnly = false;
    if (IsF18 && !c->TermReadTemplates(1)) {
        DText(10, QStringLiteral("No one use template, card/PIN only"));
        // The user list is still worth storing when this model yields no templates; the finger
        // reads are then skipped for everyone.
        cardOnly = true;
    }
    // The old list is rotated before the batch begins, and a failure ends the read before any new
    // record is saved.
    if (NetEdition && !ZKFPMasterReaderOn && !Store.ClearZKList()) {
        DText(999, QStringLiteral("Failed to upload template: the template list could not be rotated."));
        return false;
    }
    // The loop below leaves by break and not by return, so EndBatch is reached once the users run
    // out.
    Store.BeginBatch();
    int n = 0;
    bool stored = true;
    for (;;) {
        TFpUser u;
        int id = 0;
        if (IsF18) {
            QString text;
            if (!c->TermNextUser(MachineNo, text, u)) break;
            bool ok = false;
            id = text.toInt(&ok);
            // An ID that is no number is turned into -1, which the range check below skips along
            // with IDs above 999999.
            if (!ok) id = -1;
        } else if (!c->TermNextUser(MachineNo, id, u)) {
            break;
        }
        // Counts each user the terminal returned, so the total also includes those skipped or
        // without anything to store.
        ++n;
        if (id < 0 || id > 999999) {
            DText(999, QStringLiteral("F8.User ID out of range, skipped: ") + u.IdText);
            continue;
        }
        // Six digits, 123 becoming "000123"; this text is both the record's key and part of the
        // template file names.
        const QString key = QString::asprintf("%6.6d", id);
        quint32 cardNo = 0;
        // No user ID is passed, so the call stays right behind TermNextUser, before other requests
        // are made.
        c->TermGetCard(0, cardNo);
        const QString card = QString::asprintf("%10.10u", cardNo);
        const QString pw = u.Password.trimmed();
        DText(0, (cardOnly ? QStringLiteral("C.Retrieving ") : QStringLiteral("Retrieving ")) + key + QLatin1Char(',') + card);
        int count = 0;
        if (!cardOnly) readFingers(key, card, pw, false, count);
        if (count > 0) {
            // A password decides first, then a card: finger with password is R, finger with card
            // alone is M, finger alone is F. The card number is saved in all three cases.
            QChar mode;
            if (!pw.isEmpty()) {
                mode = QLatin1Char('R');
                DText(10, key + QStringLiteral(": Finger + card=(") + card + QStringLiteral(") + PW"));
            } else if (card != kNoCard) {
                mode = QLatin1Char('M');
                DText(10, key + QStringLiteral(": Finger + card=(") + card + QLatin1Char(')'));
            } else {
                mode = QLatin1Char('F');
                DText(10, key + QStringLiteral(": Finger + no card=(") + card + QLatin1Char(')'));
            }
            stored &= Store.SavetoCardFile(key, card, pw, mode);
        } else if (card != kNoCard) {
            // No finger was read, so the card carries the user: P with a password, C without.
            // Messages show asterisks in place of the password.
            if (!pw.isEmpty()) {
                RedirMessage(key + QStringLiteral(" - Card+PW : ") + card + QStringLiteral(" + *****"));
                DText(10, key + QStringLiteral(": Card + Pwd - ") + card + QStringLiteral(" : ****"));
                stored &= Store.SavetoCardFile(key, card, pw, QLatin1Char('P'));
            } else {
                RedirMessage(key + QStringLiteral(" - Card Only : ") + card);
                DText(10, key + QStringLiteral(": Card Only - ") + card);
                stored &= Store.SavetoCardFile(key, card, pw, QLatin1Char('C'));
            }
        } else if (!pw.isEmpty()) {
            RedirMessage(key + QStringLiteral(" - PW Only : ****"));
            DText(10, key + QStringLiteral(": Pwd Only : ****"));
            stored &= Store.SavetoCardFile(key, card, pw, QLatin1Char('W'));
        } else {
            DText(10, QStringLiteral("Error: no finger no card no pw (1)"));
        }
    }
    // The &= form calls EndBatch even after a failed save; with && the batch would be left open.
    stored &= Store.EndBatch();
    if (!stored) {
        RedirMessage(QStringLiteral("Failed to store the templates read."));
        return false;
    }
    const QString total = QStringLiteral("Total ") + QString::number(n);
    WriteToAuditTrail(db_, QStringLiteral("Temp.UpAll"), total + QStringLiteral(" Uploaded."));
    RedirMessage(total + QStringLiteral(" Templates Uploaded."));
    return true;
}

// Same connection steps as UploadAll, but for a single user, and the card file is not deleted
// beforehand.
bool TFpTerminals::UploadOne(const QString &addressText, int port, const QString &cardId)
{
    try {
        DText(10, QStringLiteral("UpOne.A=") + addressText + QStringLiteral(" P=") + QString::number(port));
        QString address, why;
        int ignored = 0;
        bool connected = false;
        if (!ParseFpAddress(addressText.section(QLatin1Char(':'), 0, 0), IPByDomainName, address, ignored, &why)) {
            DText(999, QStringLiteral("No such IP address defined: ") + addressText);
            return false;
        }
        const auto turn = CommandTurn(address, port);
        if (!SwitchToCurrentF8(QString(), address, port, connected) || !curControl_) {
            DText(999, QStringLiteral("No such IP address defined: ") + addressText);
            return false;
        }
        return UploadOneTemplate(cardId);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpOne>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Reads one user by number and saves the record under its six-digit key, with progress shown in
// the memo. The terminal must already be selected.
bool TFpTerminals::UploadOneTemplate(const QString &cardId)
{
    try {
        IFpTermA *c = curControl_;
        bool ok = false;
        const int id = cardId.toInt(&ok);
        if (!c || !ok || id < 0 || id > 999999) return false;
        const QString key = QString::asprintf("%6.6d", id);
        // These values stand if the user's details cannot be read; the fingers are then still
        // tried, and a template found is stored without card or password.
        QString card = kNoCard, pw;
        // X stands for "nothing found" and is not saved; each branch that stores a record replaces
        // it.
        QChar mode = QLatin1Char('X');
        c->TermReadUsers(MachineNo);
        TFpUser u;
        if (IsF18 ? c->TermGetUser(MachineNo, QString::number(id), u) : c->TermGetUser(MachineNo, id, u)) {
            quint32 cardNo = 0;
            c->TermGetCard(0, cardNo);
            card = QString::asprintf("%10.10u", cardNo);
            pw = u.Password.trimmed();
        } else {
            DText(0, QStringLiteral("Failed to get user info: ") + cardId);
        }
        int count = 0;
        readFingers(key, card, pw, true, count);
        bool stored = false;
        if (count > 0) {
            mode = pw.isEmpty() ? QLatin1Char('F') : QLatin1Char('R');
            DText(10, cardId + QStringLiteral(": Finger + card=(") + card + (pw.isEmpty() ? QStringLiteral(")") : QStringLiteral(") PW")));
            stored = Store.SavetoCardFile(key, card, pw, mode);
        } else if (card != kNoCard) {
            mode = pw.isEmpty() ? QLatin1Char('C') : QLatin1Char('P');
            InsertLine(pw.isEmpty() ? cardId + QStringLiteral(" - Card Only : ") + card
                                    : cardId + QStringLiteral(" - Card+PW : ") + card + QStringLiteral(" + ***** "));
            stored = Store.SavetoCardFile(key, card, pw, mode);
        } else if (!pw.isEmpty()) {
            mode = QLatin1Char('W');
            InsertLine(cardId + QStringLiteral(" - PW Only : ***** "));
            stored = Store.SavetoCardFile(key, card, pw, mode);
        } else {
            DText(10, QStringLiteral("Error: no finger no card"));
        }
        // True only when the terminal gave something to store and the store took it.
        return mode != QLatin1Char('X') && stored;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpOne>") + QString::fromUtf8(e.what()));
        return false;
    }
}

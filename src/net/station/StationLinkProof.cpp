/*
 * Makes and checks the keyed proof by which a client station shows that it belongs to the
 * installation. Both ends get the same key through StationLinkKey; the server sends a
 * StationLinkChallenge, the client returns its StationLinkAnswer, and the server recomputes that
 * answer to compare. The remaining functions build and parse the plain frames that carry these
 * values; scrambling is left to the callers.
 */
#include "net/station/StationLinkProof.h"

#include "core/Logger.h"
#include "core/StationDb.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace station_proof {

// Upper-case digits fail, which suits toHex, whose output is lower case.
bool hexOf(const QByteArray &text, int size)
{
    if (text.size() != size) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    // Filled in whole 32-bit words, so bytes must be a multiple of 4: 32 gives 8 words and 64 hex
    // digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / int(sizeof(quint32)));
    return raw.toHex();
}
} // namespace station_proof

QByteArray StationLinkKey(StationDb &db)
{
    using namespace station_proof;
    // The key is kept as text in the settings table, UTF-8 both ways (a valid one is hex).
    const auto stored = [&db] { return db.DbIniText(DbIniKey::StationLinkKey).trimmed().toUtf8(); };
    try {
        QByteArray key = stored();
        // Stored text that fails this check counts as no key, so a new one is made.
        if (hexOf(key, 64)) return key;
        // None yet: this station makes it. Two stations making one at once each read back
        // what the table kept, so both end with the same key.
        if (!db.SetDbIni(DbIniKey::StationLinkKey, QString::fromUtf8(randomHex(32)))) {
            DText(999, QStringLiteral("<LinkKey> the station link key could not be stored"));
            return {};
        }
        key = stored();
        if (hexOf(key, 64)) return key;
        DText(999, QStringLiteral("<LinkKey> the stored station link key is not readable"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LinkKey>") + ExceptionText(e));
    }
    return {};
}

QByteArray StationLinkChallenge() { return station_proof::randomHex(16); }

QByteArray StationLinkAnswer(const QByteArray &key, const QByteArray &challenge)
{
    // The key goes in as its 64 hex characters, not decoded to 32 bytes; both ends must do the
    // same.
    return QMessageAuthenticationCode::hash("station link " + challenge, key, QCryptographicHash::Sha256).toHex();
}

bool StationLinkAnswerRight(const QByteArray &key, const QByteArray &challenge, const QByteArray &answer)
{
    if (key.isEmpty() || challenge.isEmpty()) return false;
    const QByteArray expected = StationLinkAnswer(key, challenge);
    if (answer.size() != expected.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered without an early exit, so the time taken does not tell where the
    // first wrong digit stands.
    for (qsizetype i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected.at(i) ^ answer.at(i));
    return diff == 0;
}

QByteArray StationProofAsk() { return QByteArrayLiteral("\x02" "XXUK\r"); }
QByteArray StationProofChallenge(const QByteArray &challenge) { return "\x06" "UK" + challenge + '\r'; }
// Five bytes precede the answer, which the server therefore reads from index 5.
QByteArray StationProofAnswer(const QByteArray &answer) { return "\x02" "XXUP" + answer + '\r'; }
// The literals are split because "\x0600" would be read as a single hex escape.
QByteArray StationProofVerdict(bool right) { return right ? QByteArrayLiteral("\x06" "00UPOK\r") : QByteArrayLiteral("\x06" "00UPXX\r"); }

QByteArray ChallengeOfProofReply(const QByteArray &reply)
{
    QByteArray r = reply;
    if (r.endsWith('\r')) r.chop(1);
    if (!r.startsWith("\x06" "UK")) return {};
    const QByteArray challenge = r.mid(3);
    return station_proof::hexOf(challenge, 32) ? challenge : QByteArray();
}

// On false, right keeps the caller's value.
bool IsProofVerdict(const QByteArray &reply, bool &right)
{
    QByteArray r = reply;
    if (r.endsWith('\r')) r.chop(1);
    if (r != "\x06" "00UPOK" && r != "\x06" "00UPXX") return false;
    right = r.endsWith("OK");
    return true;
}

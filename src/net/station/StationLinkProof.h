#pragma once
// The proof that a peer of the station link belongs to this installation. Our client
// stations share the installation's database with the server; the link key kept there (made
// once, by whichever station first needs it) is the secret both ends know and a stranger on
// the network does not. At connect the client asks for a challenge ("UK"), the server gives a
// fresh one, and the client answers ("UP") with the keyed hash (HMAC-SHA256) of it; only a
// connection that answered right may command the server.

#include <QByteArray>

class StationDb;

// The installation's link key from the shared settings table, made and stored when there is
// none yet; empty when the database cannot give one.
QByteArray StationLinkKey(StationDb &db);

// A fresh challenge: 32 hex digits from the system's random source.
QByteArray StationLinkChallenge();
// The answer to a challenge under a key: 64 hex digits.
QByteArray StationLinkAnswer(const QByteArray &key, const QByteArray &challenge);
// Whether an answer is the right one (compared in constant time); never for an empty key.
bool StationLinkAnswerRight(const QByteArray &key, const QByteArray &challenge, const QByteArray &answer);

// The frames of the exchange (unscrambled): the client's request for a challenge, the
// server's challenge, the client's answer and the server's verdict ("OK" or "XX").
QByteArray StationProofAsk();
QByteArray StationProofChallenge(const QByteArray &challenge);
QByteArray StationProofAnswer(const QByteArray &answer);
QByteArray StationProofVerdict(bool right);
// The challenge of a server's reply, empty when the reply is not one.
QByteArray ChallengeOfProofReply(const QByteArray &reply);
// Whether a reply is the verdict; right tells which.
bool IsProofVerdict(const QByteArray &reply, bool &right);

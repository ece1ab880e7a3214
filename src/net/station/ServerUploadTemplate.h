#pragma once
// The server's side of a client station's fingerprint template jobs: the transfer of all
// templates ("A") or one card's ("O") from a master terminal, for the first terminal family
// and for the JWFP family. A job runs only when its family is enabled and the tag is a master
// unit; polling is paused for the transfer and restored afterwards, and the job is written
// to the audit trail.
//
// The terminal windows' transfers belong to the device library; the server reaches them
// through the hooks below, and pauses polling on the station's line itself.

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TCommStation;

// For the controller a point of table ("input", "output" or "MDevice") is attached to: its
// logical point as four digits followed by the first 12 characters of its address field;
// empty when there is no such point or controller, or the table is not a point table.
QString GetIOTagInfo(StationDb &db, const QString &table, const QString &tag);

struct TTemplateJobHooks {
    // The first family's master list ([ZKFP] MasterF8List, split as it is written).
    std::function<QStringList()> F8MasterList;
    // First family terminal window: the device chosen, the user number, the client whose
    // progress lines it sends (empty for none), and its transfers.
    std::function<void(const QString &tag)> ChooseDevice;
    std::function<void(int number)> SetUserNumber;
    std::function<void(const QString &client)> SetClient;
    std::function<bool(const QString &address, int port)> UploadAll;
    std::function<bool(const QString &address, int port, const QString &card)> UploadOne;
    // JWFP terminal window (its terminals take no machine number).
    std::function<void(const QString &client)> JWSetClient;
    std::function<bool(const QString &address, int port)> JW_DownloadAll;
    std::function<bool(const QString &address, int port, const QString &card)> JW_DownloadOne;
};

class TServerTemplateJobs {
public:
    static constexpr int F8DefaultPort = 4370;
    static constexpr int JWDefaultPort = 5005;

    explicit TServerTemplateJobs(StationDb &db) : db_(db) {}
    TTemplateJobHooks Hooks;
    // The station's line: a transfer pauses its polling (its wire driver leaves the exchange
    // in hand) and clears the abort on every line afterwards. Unset: polling is left alone.
    TCommStation *Station = nullptr;

    // mode "A" (all templates) or "O" (one card); address is the terminal's, optionally
    // followed by ":" and a port. True when the transfer succeeded.
    bool ServerUploadTemplate(const QString &mode, const QString &tag, const QString &clientIP, const QString &card,
                              const QString &number, const QString &address);
    bool JW_ServerUploadTemplate(const QString &mode, const QString &tag, const QString &clientIP, const QString &card,
                                 const QString &number, const QString &address);

    // Splits "host" or "host:port": the default port without a colon; false for a port
    // that is empty, not digits, 0, or above 65535.
    static bool SplitJobAddress(const QString &address, int defaultPort, QString &host, int &port);

private:
    bool runTransfer(bool jw, const QString &mode, const QString &tag, const QString &clientIP, const QString &card,
                     const QString &number, const QString &host, int port);
    StationDb &db_;
};

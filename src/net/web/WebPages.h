#pragma once
// The generated pages around a web user's work: the page frame, the keep-alive scripts, the
// main page (floor plan, device icons and their command pop-ups, the drop-down menu by the
// user's web rights, the report panel), the option lists of the filter forms, the camera,
// dashboard, help and about pages, and the six controller command screens.
//
// The builders in the first half are functions from data to text; TWebPages reads the
// tables, the live point list and the scan list and hands their rows to them.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TDeviceScanList;
class TWebServer;

// ---- pure builders ----

// Characters of the rights text from 1; "Y" grants.
bool WebRight(const QString &rights, int position);

// A value made safe inside a single-quoted script string inside a double-quoted attribute.
QString WebJsString(const QString &text);
// A tag as a link argument: every byte other than letters and digits percent-escaped, so
// no "]_", blank or quote can end it early.
QString WebLinkArgument(const QString &tag);

// The keep-alive and confirmation script of every generated page except the main page;
// empty in the single-station edition with web control off.
// liveLink: the keep-alive feed with the user's token, or the session cannot be found and
// the page goes back to the login page.
QString WebSecurityCheckScript(bool stdEdition, bool webCtrlOn, const QString &liveLink = QStringLiteral("/live.xml"));
// The main page's polling script; empty in the single-station edition.
QString WebMainSecurityCheck(bool stdEdition, const QString &livemLink);

// The back button's image by the language number.
QString WebBackImage(int languageId);
// The name as is, or with the international option on "c_" (languages 1, 2) or "m_" (3).
QString LocalisedImageName(const QString &name, bool intlMode, int languageId);

// "<html><Title>" + caption + " Web Client</title><head>" + script + "</head><body ...>" +
// charset + banner + back button (history back) [+ home button to homeLink].
QString WebPageTop(const QString &caption, const QString &script, int languageId, const QString &homeLink = QString());

struct TWebMenuOptions {
    bool PlainEdition = false; // neither networked nor single-station
    bool StdEdition = false;
    bool WebCtrlOn = false;
    bool LiftController = false; // a reader of a lift controller type exists
    QString HomePage; // the company's web address ([OEM] CompanyURL); empty: the Help menu offers no home page
};
QString WebMenuScript(const TWebMenuOptions &options);
// The "sddm" menu bar: entries kept by rights; link(name) makes each entry's link.
QString WebMenuBar(const QString &rights, const TWebMenuOptions &options, const std::function<QString(const QString &)> &link);

// Icon pictures: a reader by its door status code and model, a sensor by its state text, an
// output by its state text.
QString WebReaderImage(const QString &statusCode, const QString &model);
QString WebSensorImage(const QString &stateText);
QString WebOutputImage(const QString &stateText);

struct TWebIcon {
    QString Tag;
    int X = 0;
    int Y = 0;
    QChar Kind;    // 'R' reader, 'S' sensor, anything else an output
    QString Image;
};
// The height of the page head above the floor-plan picture.
constexpr int WebPlanTop = 112;
QString WebIconDivs(const QList<TWebIcon> &icons);
// The three device pop-ups; empty with web control off.
QString WebControlPopups(const QString &rights, bool webCtrlOn, bool intlMode, int languageId);

// Option lists. selectFirst: the first value selected, the rest in order. lastFirst: the
// last value selected and listed first, then the others. lastAtEnd: the values in order
// with the last one selected. An empty list gives the single option emptyText.
enum class TWebOptionMode { SelectFirst, LastFirst, LastFirstDistinct, LastAtEnd };
QString WebOptionList(const QStringList &values, TWebOptionMode mode, const QString &emptyText);

// The command screens' controller part: 1 to 5 tick boxes, 6 radio buttons.
QString WebControllerScreen(int screen, const QString &caption, const QString &script, int languageId, const QString &postLink,
                            const QStringList &controllers, const QString &cardsFrom, const QString &cardsTo);

// The camera, dashboard, help and about pages.
QString WebCameraPage(const QString &caption, const QString &camLink, const QString &snapLink, bool cameraOn);
QString WebDashBoardPage(const QString &script, int languageId);
QString WebHelpPage(const QString &caption, const QString &script, int languageId, bool about, const QString &helpText);

// ---- the pages from the station's data ----

class TWebPages {
public:
    explicit TWebPages(TWebServer &server) : server_(server) {}
    // The line's scan list: a reader's door status code and its controller type on the
    // floor-plan icons (unset: every reader shows the image of an unknown status).
    const TDeviceScanList *ScanList = nullptr;

    QString GetMain(const QString &user);
    QString GetSecurityCheck() const;
    QString GetSMenu(const QString &user);
    QString GetControllerIcons();
    QString GetWebControlMenus(const QString &user) const;
    QString ViewReportOnly(const QString &user);
    QString CheckOnlineAcc(const QString &user) const;
    QString PrepareTMSFilter(int form);
    QString GetControllerList();
    QString GetDeptList(const QString &mode);
    QString GetStaffList(const QString &mode);
    QString GetCardNoList(const QString &mode);
    QString GetCameraHTML(int camera);
    QString GetDashBoard();
    QString GetHelp(const QString &which);
    QString LoadHelpFromFile() const;
    QString GetControllerScrn(int screen);

    // The main page's floor-plan picture (copied beside the program when it sits in the map
    // folder); "w_first.jpg" without one.
    QString FloorPlanPicture();
    bool LiftControllerExists();
    // Reader tags in tag order.
    QStringList ControllerTags();

private:
    QStringList column(const QString &sql, const QString &field, bool attendance = false);
    // The daily (2) or monthly (3) attendance filter form.
    QString attendanceFilter(int form, const QString &today);
    TWebServer &server_;
};

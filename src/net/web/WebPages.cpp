/*
 * Builds the HTML, styles and scripts of the web client's pages. The free functions turn plain
 * values into markup, while the TWebPages methods read the database, the settings and the served
 * operator's limits and hand the results to them. Page links come from the server's GetRNCode, and
 * rights are tested by position in the operator's rights string. The list methods share the
 * server's Query2, so rows are copied into lists before the next query runs. Much of the page
 * script is split over several functions, whose element ids and function names must agree.
 */
#include "net/web/WebPages.h"

#include "net/web/WebServer.h"
#include "net/web/WebText.h"

#include "comm/trans/IORunList.h"
#include "comm/wire/DeviceScanList.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/DeptAccess.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/Paths.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace webpages_detail {
// Reads the bytes as Latin-1, one character each, so it suits the ASCII markup here; text in
// another script has to arrive as a QString.
QString PS(const char *text) { return QString::fromLatin1(text); }

// A double-quoted attribute value.
QString pageAttr(const QString &value) { return QLatin1Char('"') + WebHtmlEscape(value) + QLatin1Char('"'); }

// Languages 1 and 2 share the pictures named with "_gb"; LoadHelpFromFile still tells the two
// apart.
bool chineseButtons(int languageId) { return languageId == 1 || languageId == 2; }

// The request object and its sender, shared by the keep-alive and the main page's script.
QString requestObjectScript(const QString &url)
{
    // The script calls handleResponse without defining it, so each caller must add its own. The
    // url lands inside single quotes and must already have gone through WebJsString. One request
    // object serves all polls, so opening it again drops a request still under way. siteRoot cuts
    // the page's address after the first slash found from index 14 on, or returns it whole when
    // there is none.
    return PS("var http=null;function createRequestObject(){var ro=null;if(window.XMLHttpRequest){ro=new XMLHttpRequest();}"
             "else if(window.ActiveXObject){try{ro=new ActiveXObject('Microsoft.XMLHTTP');}catch(e){ro=null;}}"
             "if(!ro){alert('Problem creating the XMLHttpRequest object');}return ro;}"
             "function sendRequest(act){if(!http){http=createRequestObject();}if(!http){return;}"
             "try{http.open('get','") +
           url + PS("',true);http.onreadystatechange=handleResponse;http.send(null);}catch(e){}}"
                   "function siteRoot(){var u=window.location.href;var p=u.indexOf('/',14);return p<0?u:u.substring(0,p)+'/';}");
}

// One menu line: the text number and default label for InIntern, the page name its link is made
// from, and the position in the rights string that WebRight tests.
struct MenuEntry {
    int Text;
    const char *Label;
    const char *Link;
    int Right; // 0: always
};
} // namespace webpages_detail

using webpages_detail::pageAttr;
using webpages_detail::PS;

bool WebRight(const QString &rights, int position)
{
    // Positions count from 1: for "NYY", position 2 reads the second letter and grants the right.
    // A position past the end is refused, so an empty or short rights string grants nothing there,
    // and only a capital Y counts.
    return position >= 1 && position <= rights.size() && rights.at(position - 1) == QLatin1Char('Y');
}

QString WebJsString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // The loop walks UTF-16 units, so a character stored as a surrogate pair becomes two escapes,
    // which a script reads as one character again.
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'))
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// The tag's UTF-8 bytes are percent-encoded, so "Door 1" gives "Door%201". The result is plain
// ASCII, which is why reading it as Latin-1 loses nothing.
QString WebLinkArgument(const QString &tag) { return QString::fromLatin1(QUrl::toPercentEncoding(tag)); }

QString WebSecurityCheckScript(bool stdEdition, bool webCtrlOn, const QString &liveLink)
{
    // Every page starts startTime() when it loads and the delete buttons ask through
    // confirmation(): both exist on every page. Only the keep-alive is left out on a single
    // station without web control.
    const bool keepAlive = !(stdEdition && !webCtrlOn);
    // The translated question is escaped because it sits inside the script's single quotes; item1
    // is joined to it in the browser when a delete button calls the function.
    const QString confirmation = PS("function confirmation(s,item1){if(confirm('") + WebJsString(InIntern(58, QStringLiteral("Confirm delete"))) +
                                 PS(" '+item1+' ?')){window.location=s;}}");
    if (!keepAlive) return PS("<script type=\"text/javascript\">function startTime(){}") + confirmation + PS("</script>");
    // A reply that starts with '*' leaves the page alone; any other reply with status 200 sends
    // the browser to the site root. startTime sets its own timer again, so one poll goes out about
    // every second while the page is open.
    return PS("<script type=\"text/javascript\">") + webpages_detail::requestObjectScript(WebJsString(liveLink)) +
           PS("function handleResponse(){if(http.readyState==4&&http.status==200){var r=http.responseText;"
             "if(r.charAt(0)=='*'){return;}window.location=siteRoot();}}"
             "function startTime(){sendRequest('null');setTimeout(startTime,1000);}") +
           confirmation + PS("</script>");
}

QString WebMainSecurityCheck(bool stdEdition, const QString &livemLink)
{
    // Returns bare script text without script tags, as GetMain pastes it into a block of its own.
    // When it is empty, sendRequest does not exist; GetMain's startTime therefore tests for that
    // function before calling it.
    if (stdEdition) return QString();
    // Beyond the '*' of the other pages, the main page knows '#', which reloads it in place. Any
    // other first character leads back to the site root.
    return webpages_detail::requestObjectScript(WebJsString(livemLink)) +
           PS("function handleResponse(){if(http.readyState==4&&http.status==200){var r=http.responseText;"
             "if(r.charAt(0)=='*'){return;}if(r.charAt(0)=='#'){window.location.reload(true);return;}"
             "window.location=siteRoot();}}");
}

QString WebBackImage(int languageId)
{
    return webpages_detail::chineseButtons(languageId) ? QStringLiteral("btn_back_gb.jpg") : QStringLiteral("back1.jpg");
}

QString LocalisedImageName(const QString &name, bool intlMode, int languageId)
{
    // Outside international mode the language is not looked at. Inside it, "menu_1.jpg" becomes
    // "c_menu_1.jpg" for languages 1 and 2 and "m_menu_1.jpg" for language 3.
    if (!intlMode) return name;
    if (languageId == 1 || languageId == 2) return QStringLiteral("c_") + name;
    if (languageId == 3) return QStringLiteral("m_") + name;
    return name;
}

QString WebPageTop(const QString &caption, const QString &script, int languageId, const QString &homeLink)
{
    // The body is left open: the caller appends its content and the closing tags. Caption and
    // script go in as they stand, so both must already be markup, and the script must define
    // startTime because the body's onload calls it.
    QString page = PS("<html><Title>") + caption + PS(" Web Client</title><head>") + script + PS("</head><body onload=\"startTime()\">") +
                   CharsetMetaTag() + PS("<Img src=title2.jpg><a href=\"javascript:history.back()\"><Img src=") +
                   WebBackImage(languageId) + PS("></a>");
    // Without a home link the bar carries the back button alone; WebHelpPage relies on that
    // default.
    if (!homeLink.isEmpty()) page += PS("<a href=") + pageAttr(homeLink) + PS("><Img src=home1.jpg></a>");
    return page;
}

QString WebMenuScript(const TWebMenuOptions &options)
{
    // The same test as in WebMenuBar, so the styles and functions are left out exactly when the
    // bar that uses them is.
    if (options.PlainEdition && options.WebCtrlOn) return QString();
    // Leaving a menu head or its panel starts a 500 ms timer that hides the panel, and entering a
    // panel cancels it, so the pointer can cross from head to panel. mo cancels the timer and
    // hides the panel shown before, which keeps at most one open. The sddm id and the function
    // names are the ones WebMenuBar writes into its markup.
    return PS("<style type=\"text/css\">"
             "#sddm{margin:0;padding:0;z-index:30}"
             "#sddm li{margin:0;padding:0;list-style:none;float:left;font:bold 14px arial}"
             "#sddm li a{display:block;margin:0 1px 0 0;padding:4px 10px;width:60px;background:#000066;color:#FFF;text-align:center;"
             "text-decoration:none}"
             "#sddm li a:hover{background:#0000CC}"
             "#sddm div{position:absolute;visibility:hidden;margin:0;padding:0;background:#000099;border:1px solid #0000FF}"
             "#sddm div a{position:relative;display:block;margin:0;padding:5px 10px;width:auto;white-space:nowrap;text-align:left;"
             "text-decoration:none;background:#0000FF;color:#FFF;font:14px arial}"
             "#sddm div a:hover{background:#FFFF00;color:#000000}"
             "</style><script type=\"text/javascript\">"
             "var timeout=500;var closetimer=0;var ddmenuitem=0;"
             "function mo(id){mcct();if(ddmenuitem){ddmenuitem.style.visibility='hidden';}"
             "ddmenuitem=document.getElementById(id);ddmenuitem.style.visibility='visible';}"
             "function mc(){if(ddmenuitem){ddmenuitem.style.visibility='hidden';}}"
             "function mct(){closetimer=window.setTimeout(mc,timeout);}"
             "function mcct(){if(closetimer){window.clearTimeout(closetimer);closetimer=null;}}"
             "document.onclick=mc;</script>");
}

QString WebMenuBar(const QString &rights, const TWebMenuOptions &options, const std::function<QString(const QString &)> &link)
{
    using webpages_detail::MenuEntry;
    if (options.PlainEdition && options.WebCtrlOn) return QString();
    // The last number is the position in the rights string. The same numbers are used for these
    // pages in ViewReportOnly and WebControlPopups, so a change of position has to be made in all
    // of them.
    static const MenuEntry setup[] = {{23, "Cards", "cardlist2", 1},      {22, "Controllers", "rdrlist", 2}, {24, "Timer", "tmlist", 3},
                                      {25, "Time Zone", "tzlist", 4},     {26, "Access Level", "acclist", 5},
                                      {27, "Floor Zone", "fzlist", 17},   {28, "Floor Access", "facclist", 18},
                                      {72, "Department", "dptlist", 6},   {73, "Position", "poslist", 7},
                                      {36, "Holiday", "hollist", 8}};
    static const MenuEntry control[] = {{958, "Pulse Door Open", "puldr", 9},     {315, "Send Parameters", "sparam", 10},
                                        {286, "Send Control Signals", "scsignal", 11}, {567, "Install Card", "inscrd", 12},
                                        {568, "Delete Card", "delcrd", 13},       {112, "Verify and Rectify", "vercrd", 14},
                                        {112, "System DashBoard", "dashbrd", 9}};
    static const MenuEntry report[] = {{20, "Access", "accrep", 15}, {741, "Daily Attendance", "tmsrep", 16}, {741, "Attendance Sheet", "tmsrp2", 16}};
    // Gives the finished link, or an empty string for an entry that is not to be offered, so the
    // loops below can add up the results without testing them.
    const auto entry = [&](const MenuEntry &e) {
        const QString name = QLatin1String(e.Link);
        // The two floor pages are offered only where a lift controller exists, whatever the
        // operator's rights say.
        if (name == QLatin1String("fzlist") || name == QLatin1String("facclist"))
            if (!options.LiftController) return QString();
        if (name == QLatin1String("dashbrd") && options.StdEdition) return QString();
        const QString text = PS("<a href=") + pageAttr(link(name)) + QLatin1Char('>') + WebHtmlEscape(InIntern(e.Text, QLatin1String(e.Label))) + PS("</a>");
        return e.Right == 0 || WebRight(rights, e.Right) ? text : QString();
    };
    // Opens a list item, its link and its panel and leaves the item and the panel open: whoever
    // uses it must add the entries and then the closing div and li. The id ties the head to the
    // panel that mo shows.
    const auto head = [](const QString &id, const QString &title) {
        return PS("<li><a href=\"#\" onmouseover=\"mo('") + id + PS("')\" onmouseout=\"mct()\">") + WebHtmlEscape(title) + PS("</a><div id=\"") + id +
               PS("\" onmouseover=\"mcct()\" onmouseout=\"mct()\">");
    };
    QString bar = PS("<table><tr><td><ul id=\"sddm\">");
    bar += head(QStringLiteral("m1"), InIntern(168, QStringLiteral("Setup")));
    for (const MenuEntry &e : setup) bar += entry(e);
    bar += PS("</div></li>");
    // Controller commands are refused while web control is off: they are not offered then,
    // and a Control head with nothing under it is not offered either.
    QString controlEntries;
    for (const MenuEntry &e : control)
        if (options.WebCtrlOn || QLatin1String(e.Link) == QLatin1String("dashbrd")) controlEntries += entry(e);
    // With web control off, an operator with right 9 on a networked station still gets a Control
    // head holding the dashboard alone. On a single station the dashboard is dropped as well, the
    // string is empty and the head disappears.
    if (options.WebCtrlOn || !controlEntries.isEmpty())
        bar += head(QStringLiteral("m2"), InIntern(192, QStringLiteral("Control"))) + controlEntries + PS("</div></li>");
    bar += head(QStringLiteral("m3"), InIntern(5, QStringLiteral("Report")));
    // The Report head has been added already, so an operator without rights 15 and 16 sees it with
    // an empty panel.
    for (const MenuEntry &e : report) bar += entry(e);
    bar += PS("</div></li>") + head(QStringLiteral("m4"), InIntern(4, QStringLiteral("Help")));
    // The home page address is taken as given and only escaped; unlike the page names it does not
    // go through link.
    if (!options.HomePage.isEmpty())
        bar += PS("<a href=\"") + WebHtmlEscape(options.HomePage) + PS("\">") + WebHtmlEscape(InIntern(742, QStringLiteral("OVRA Home Page"))) + PS("</a>");
    // About needs no right, so the Help panel has at least this entry.
    bar += PS("<a href=") + pageAttr(link(QStringLiteral("qvabt"))) + QLatin1Char('>') + WebHtmlEscape(InIntern(52, QStringLiteral("About ..."))) + PS("</a>");
    bar += PS("</div></li></ul></td></tr></table>");
    return bar;
}

QString WebReaderImage(const QString &statusCode, const QString &model)
{
    // The three door codes come before the model: a reader reporting one of them shows the door
    // picture whatever its type is, and GetControllerIcons does not even look up the model then.
    if (statusCode == QLatin1String("LO")) return QStringLiteral("zw2_DoorLO.gif");
    if (statusCode == QLatin1String("UO")) return QStringLiteral("zw2_DoorUO.gif");
    if (statusCode == QLatin1String("UC")) return QStringLiteral("zw2_DoorUC.gif");
    static const QList<QPair<QString, QString>> models{
        {QStringLiteral("OV8000"), QStringLiteral("zw2_ov8000.gif")}, {QStringLiteral("OV58xx"), QStringLiteral("zw2_ov58xx.gif")},
        {QStringLiteral("OV486x"), QStringLiteral("zw2_ov486x.gif")}, {QStringLiteral("OV5500"), QStringLiteral("zw2_ov5500.gif")},
        {QStringLiteral("OV4800"), QStringLiteral("zw2_ov4800.gif")}, {QStringLiteral("OV8740"), QStringLiteral("zw2_ov8740.gif")},
        {QStringLiteral("OV870"), QStringLiteral("zw2_ov870.gif")},   {QStringLiteral("OV860"), QStringLiteral("zw2_ov860.gif")},
        {QStringLiteral("OV4880"), QStringLiteral("zw2_ov4880.gif")}, {QStringLiteral("OV5806"), QStringLiteral("zw2_ov5806.gif")},
        {QStringLiteral("OV5300"), QStringLiteral("zw2_ov5300.gif")}, {QStringLiteral("YBF7"), QStringLiteral("zw2_YBF8.gif")},
        {QStringLiteral("PD4000"), QStringLiteral("zw2_PD4000.gif")}};
    // Model names are compared whole and with case. An unknown or empty model falls through to the
    // ov4800 picture below, so the icon still has a picture.
    for (const auto &m : models)
        if (m.first == model) return m.second;
    return QStringLiteral("zw2_ov4800.gif");
}

QString WebSensorImage(const QString &stateText)
{
    // The comparison is on these exact English words, so a translated or differently written state
    // would show the plain sensor.
    if (stateText == QLatin1String("Alarm")) return QStringLiteral("zw2_sensorALM.gif");
    if (stateText == QLatin1String("Acknowledged")) return QStringLiteral("zw2_sensorACK.gif");
    if (stateText == QLatin1String("Disarmed")) return QStringLiteral("zw2_sensorDIS.gif");
    // Normal, Armed and an input the list does not know show the plain sensor.
    return QStringLiteral("zw2_sensor.gif");
}

QString WebOutputImage(const QString &stateText)
{
    // Everything but the exact word "On" shows the plain output picture, including the empty text
    // left when the state could not be asked for.
    return stateText == QLatin1String("On") ? QStringLiteral("zw2_outputON.gif") : QStringLiteral("zw2_output.gif");
}

QString WebIconDivs(const QList<TWebIcon> &icons)
{
    QString out;
    for (const TWebIcon &i : icons) {
        // The popup number is a position in the popups array of GetMain's script: 1 is 'cont', 2
        // is 'cont_output' and 3 is 'cont_sensor'. A kind other than R or S is treated as an
        // output, as in GetControllerIcons.
        const int popup = i.Kind == QLatin1Char('R') ? 1 : i.Kind == QLatin1Char('S') ? 3 : 2;
        // These two ids have to match those WebControlPopups gives its layers: the first is the
        // span that receives the tag, the second the layer that is shown.
        const char *name = popup == 1 ? "devname" : popup == 3 ? "dev_sensor" : "dev_output";
        const char *cont = popup == 1 ? "cont" : popup == 3 ? "cont_sensor" : "cont_output";
        // The stored Y is moved down by WebPlanTop, and the moved value goes to both the icon's
        // style and combo, so the popup opens level with the icon. combo adds 40 to the left edge:
        // an icon at X 100 opens its popup at 140.
        const int top = i.Y + WebPlanTop;
        out += PS("<div id=") + pageAttr(i.Tag) + PS("><img src=") + pageAttr(i.Image) + PS(" style=\"position:absolute;top:") + QString::number(top) +
               PS("px;left:") + QString::number(i.X) + PS("px;z-index:5\" onclick=\"combo(") + QString::number(popup) + PS(",true,") +
               QString::number(i.X) + QLatin1Char(',') + QString::number(top) + PS(",'") + WebJsString(i.Tag) + PS("','") + QLatin1String(name) +
               PS("','") + QLatin1String(cont) + PS("')\"></div>");
    }
    return out;
}

QString WebControlPopups(const QString &rights, bool webCtrlOn, bool intlMode, int languageId)
{
    // Without web control there are no layers at all; a click on an icon then finds no element in
    // combo, which returns without doing anything.
    if (!webCtrlOn) return QString();
    // Opens the hidden layer and its table with the name row and leaves both open; closer ends
    // them, so each layer call needs its closer after the buttons.
    const auto layer = [](const char *id, const char *nameId) {
        return PS("<div id=\"") + QLatin1String(id) +
               PS("\" style=\"position:absolute;left:60px;top:10px;visibility:hidden;z-index:20\"><table border=0 cellspacing=0>"
                 "<tr><td bgcolor=navy><font color=#FFFFFF><b><span id=\"") +
               QLatin1String(nameId) + PS("\"></span></b></font></td></tr>");
    };
    // opt is the number MenuOpt turns into a link: 12 takes the verify link, the others take
    // wxLinks[opt-1]. The device is read back from the name span, which combo filled when the
    // popup opened.
    const auto button = [&](const char *image, int opt, const char *nameId) {
        return PS("<tr><td><img src=") + pageAttr(LocalisedImageName(QLatin1String(image), intlMode, languageId)) + PS(" onclick=\"MenuOpt(") +
               QString::number(opt) + PS(",GetTag('") + QLatin1String(nameId) + PS("'))\"></td></tr>");
    };
    // Passing false makes combo hide the layer with this number, so the number must match the
    // layer's place in the popups array. This row also closes the table and the div that layer
    // opened.
    const auto closer = [&](const char *image, int popup) {
        return PS("<tr><td><img src=") + pageAttr(LocalisedImageName(QLatin1String(image), intlMode, languageId)) + PS(" onclick=\"combo(") +
               QString::number(popup) + PS(",false,0,0)\"></td></tr></table></div>");
    };
    // The three layers are written even when the operator has no control right; the popup then
    // shows the device name and its close button only.
    QString out = layer("cont", "devname");
    if (WebRight(rights, 9)) out += button("menu_1.jpg", 1, "devname");
    if (WebRight(rights, 10)) out += button("menu_2.jpg", 2, "devname");
    if (WebRight(rights, 11)) out += button("menu_3.jpg", 3, "devname") + button("menu_4.jpg", 4, "devname");
    // Verifying uses 12, outside the nine numbered links, so MenuOpt handles it on its own.
    if (WebRight(rights, 14)) out += button("menu_6.jpg", 12, "devname");
    out += closer("menu_5.jpg", 1);
    // Outputs and sensors are switched by control signals: the same right as the reader's.
    const bool controlSignals = WebRight(rights, 11);
    out += layer("cont_output", "dev_output");
    if (controlSignals) out += button("menu_O1.jpg", 5, "dev_output") + button("menu_O2.jpg", 6, "dev_output");
    out += closer("menu_O3.jpg", 2);
    out += layer("cont_sensor", "dev_sensor");
    // The buttons stand in the order 7, 9, 8. The option number picks the link, not the place in
    // the popup, so rows can be moved without changing what they do.
    if (controlSignals) out += button("menu_S1.jpg", 7, "dev_sensor") + button("menu_S3.jpg", 9, "dev_sensor") + button("menu_S2.jpg", 8, "dev_sensor");
    out += closer("menu_O3.jpg", 3);
    return out;
}

QString WebOptionList(const QStringList &values, TWebOptionMode mode, const QString &emptyText)
{
    // Returning here for an empty list is what allows first() and last() below. The placeholder
    // carries no value of its own, so a form sent with it posts the placeholder text.
    if (values.isEmpty()) return PS("<Option>") + WebHtmlEscape(emptyText) + PS("</option>");
    const auto selected = [](const QString &v) { return PS("<option selected>") + WebHtmlEscape(v) + PS("</option>"); };
    const auto plain = [](const QString &v) { return PS("<Option>") + WebHtmlEscape(v) + PS("</option>"); };
    QString out;
    // For the values A, B, C the modes give, with the selected one in brackets: SelectFirst [A] B
    // C, LastFirst [C] A B, LastAtEnd A B [C]. A browser shows the selected entry either way; only
    // its place in the open list differs.
    switch (mode) {
    case TWebOptionMode::SelectFirst:
        out = selected(values.first());
        for (qsizetype i = 1; i < values.size(); ++i) out += plain(values.at(i));
        break;
    case TWebOptionMode::LastFirst:
        out = selected(values.last());
        for (qsizetype i = 0; i + 1 < values.size(); ++i) out += plain(values.at(i));
        break;
    // Leaves out further copies of the last value only: A, C, B, C gives C, A, B, while A, A, C
    // still lists A twice. Comparing by value instead of by position is the one difference from
    // LastFirst.
    case TWebOptionMode::LastFirstDistinct:
        out = selected(values.last());
        for (const QString &v : values)
            if (v != values.last()) out += plain(v);
        break;
    case TWebOptionMode::LastAtEnd:
        for (qsizetype i = 0; i + 1 < values.size(); ++i) out += plain(values.at(i));
        out += selected(values.last());
        break;
    }
    return out;
}

// The picture script keeps one request under way at a time through busy, so a slow answer skips
// polls instead of piling them up. A reply that is empty or no image is ignored and the last
// picture stays. The old object URL is released only after the new picture has loaded; without
// that release each picture would stay in the browser's memory.
QString WebCameraPage(const QString &caption, const QString &camLink, const QString &snapLink, bool cameraOn)
{
    // The head element stays open here so that either branch below can put its own script into it
    // before closing it.
    const QString head = PS("<html><head><title>") + WebHtmlEscape(caption) + PS(" Web Client - Camera #1</title>") + CharsetMetaTag();
    // The text begins with the '>' that ends the anchor tag, so it must directly follow the link
    // attribute in both branches. The span with the id txt is where each branch's startTime writes
    // the clock.
    const QString bar = PS("><Img src=title2.jpg></a><table width=100% bgcolor=#33337F><tr><td><font color=#FFFFFF> Access Control Management System "
                           "</font></td><td align=right><font color=#FFFFFF><span id=\"txt\"></span></font></td></tr></table><h3>Camera #1</h3><hr>");
    // Without a camera there is nothing to fetch: the page says so in place of a picture.
    if (!cameraOn)
        return head +
               PS("<script type=\"text/javascript\">function startTime(){document.getElementById('txt').innerHTML=new Date().toLocaleString();"
                 "setTimeout(startTime,1000);}</script></head><body onload=\"startTime()\"><a href=") +
               pageAttr(camLink) + bar + PS("<center><p id=\"nocamera\">No camera is attached to this station.</p></center></body></html>");
    // Each request carries the session's token: the picture is fetched as a whole, shown
    // once it has come, and the next one asked for a second later. Until the first one has
    // come the page says it is waiting for it.
    return head + PS("<script type=\"text/javascript\">var snapLink='") + WebJsString(snapLink) +
           PS("';var busy=false;var shown=null;"
             "function showSnap(blob){if(!blob||blob.size==0||blob.type.indexOf('image/')!=0){return;}"
             "var u=URL.createObjectURL(blob);var img=document.getElementById('snap');img.onload=function(){img.style.display='inline';"
             "document.getElementById('nopicture').style.display='none';if(shown){URL.revokeObjectURL(shown);}shown=u;};img.src=u;}"
             "function sendRequest(){if(busy||!window.XMLHttpRequest){return;}busy=true;var http=new XMLHttpRequest();"
             "try{http.open('get','/'+snapLink,true);http.responseType='blob';"
             "http.onreadystatechange=function(){if(http.readyState==4){busy=false;if(http.status==200){showSnap(http.response);}}};"
             "http.send(null);}catch(e){busy=false;}}"
             "function startTime(){document.getElementById('txt').innerHTML=new Date().toLocaleString();sendRequest();"
             "setTimeout(startTime,1000);}</script></head><body onload=\"startTime()\"><a href=") +
           pageAttr(camLink) + bar +
           PS("<center><table border=1><tr><td><div id=\"randImage\"><span id=\"nopicture\">No picture from the camera yet.</span>"
             "<img id=\"snap\" alt=\"\" style=\"display:none\"></div></td></tr></table></center></body></html>");
}

QString WebDashBoardPage(const QString &script, int languageId)
{
    QString page = PS("<html><Title>QuiVas System DashBoard</title><head>") + script + PS("</head><body onload=\"startTime()\">") + CharsetMetaTag() +
                   PS("<Img src=title2.jpg><a href=\"javascript:history.back()\"><Img src=") + WebBackImage(languageId) +
                   PS("></a><hr><table border=1>");
    for (int row = 0; row < 2; ++row) {
        page += PS("<tr>");
        for (int col = 1; col <= 3; ++col) {
            // Numbers run along the rows from 1 to 6: row 1, column 2 gives 1 * 3 + 2 = 5 and so
            // the picture dbrd5.jpg.
            const QString n = QString::number(row * 3 + col);
            page += PS("<td><table><tr><td bgcolor=#000099><font color=#FFFFFF>Chart #") + n + PS("</font></td></tr><tr><td><Img src=dbrd") + n +
                    PS(".jpg></td></tr></table></td>");
        }
        page += PS("</tr>");
    }
    return page + PS("</table></body></html>");
}

QString WebHelpPage(const QString &caption, const QString &script, int languageId, bool about, const QString &helpText)
{
    // The page top leaves the body open; the return below closes it for both kinds of page.
    QString page = WebPageTop(caption, script, languageId);
    // The about page does not use helpText, so the caller may pass it empty. On the other page
    // helpText goes in unescaped, as the help file may hold markup.
    if (about)
        page += PS("<h3>") + InIntern(52, QStringLiteral("About")) + PS("</h3><hr>") + caption + QLatin1Char(' ') + InIntern(53, QStringLiteral("Version")) +
                PS(" 2.1.2.10");
    else
        page += PS("<hr>") + helpText;
    return page + PS("</body></html>");
}

QString WebControllerScreen(int screen, const QString &caption, const QString &script, int languageId, const QString &postLink,
                            const QStringList &controllers, const QString &cardsFrom, const QString &cardsTo)
{
    // The value is posted only when the box is ticked; an unticked box sends no field at all.
    // onclick is placed between double quotes as it stands, so it may not contain any.
    const auto check = [](const QString &name, const QString &value, const QString &label, bool checked, const char *onclick) {
        return PS("<input type=\"checkbox\" name=") + pageAttr(name) + PS(" value=") + pageAttr(value) + (checked ? PS(" checked") : QString()) +
               PS(" onclick=\"") + QLatin1String(onclick) + PS("\">") + WebHtmlEscape(label);
    };
    // Buttons with the same name form one group in which the browser allows a single choice, so a
    // group should be given exactly one checked button to post a value from the start.
    const auto radio = [](const QString &name, const QString &value, const QString &label, bool checked) {
        return PS("<input type=\"radio\" name=") + pageAttr(name) + PS(" value=") + pageAttr(value) + (checked ? PS(" checked") : QString()) + QLatin1Char('>') +
               WebHtmlEscape(label);
    };
    QString title;
    // The screens are numbered 1 to 6, and the default stands for 6. The same number later picks
    // the block of fields, the kind of controller list and the value of TCT, so all these tests
    // belong together.
    switch (screen) {
    case 1: title = InIntern(958, QStringLiteral("Pulse Door Open")); break;
    case 2: title = InIntern(315, QStringLiteral("Send Parameters")); break;
    case 3: title = InIntern(286, QStringLiteral("Send Control Signal")); break;
    case 4: title = InIntern(314, QStringLiteral("Card Database Control")) + PS(": ") + InIntern(567, QStringLiteral("Install Cards")); break;
    case 5: title = InIntern(314, QStringLiteral("Card Database Control")) + PS(": ") + InIntern(568, QStringLiteral("Delete Cards")); break;
    default: title = InIntern(314, QStringLiteral("Card Database Control")) + PS(": ") + InIntern(112, QStringLiteral("Verify and Rectify")); break;
    }
    const int n = int(controllers.size());
    QString cbList, pmList;
    // Three controllers give 'cb1','cb2','cb3', with a comma at the end; a trailing comma in a
    // script array adds no element. The names must match those given to the boxes at the end of
    // the page.
    for (int i = 1; i <= n; ++i) cbList += PS("'cb") + QString::number(i) + PS("',");
    // Built for every screen although only screen 2 has these boxes: setBoxes skips a name for
    // which the form has no element.
    for (int i = 1; i <= 12; ++i) pmList += PS("'pm") + QString::number(i) + PS("',");
    // Ticking a "select all" box sets its whole group; clicking a single box clears the "select
    // all" box again. CBCheck tests for all1 first because that box is left out when there is only
    // one controller.
    QString page = PS("<html><Title>") + caption + PS(" Web Client</title><head>") + script +
                   PS("<script type=\"text/javascript\">function setBoxes(names,on){for(var i=0;i<names.length;i++){"
                     "var e=document.myform.elements[names[i]];if(e){e.checked=on;}}}"
                     "function DoTheCheck(){setBoxes([") +
                   cbList + PS("],document.myform.all1.checked);}"
                              "function CBCheck(){if(document.myform.all1){document.myform.all1.checked=false;}}"
                              "function DoPMCheck(){setBoxes([") +
                   pmList + PS("],document.myform.pall1.checked);}"
                              "function PMCheck(){if(document.myform.pall1){document.myform.pall1.checked=false;}}</script>") +
                   PS("</head><body onload=\"startTime()\">") + CharsetMetaTag() + PS("<Img src=title2.jpg><a href=\"javascript:history.back()\"><Img src=") +
                   WebBackImage(languageId) + PS("></a><h3>") + WebHtmlEscape(title) + (screen == 6 ? PS(".</h3><hr>") : PS("</h3><hr>"));
    // The form carries the name myform, through which the functions above reach their boxes.
    page += PS("<form name=\"myform\" method=\"post\" action=") + pageAttr(postLink) + QLatin1Char('>');
    if (screen == 2) {
        // The place in this table is what is posted: the first entry is pm1 and the last pm12.
        // Moving an entry therefore changes which number its label sends, not only where it is
        // shown.
        static const std::pair<int, const char *> labels[12] = {{321, "Data/Time"},
                                                               {322, "Holiday"},
                                                               {323, "Customer Code / Pin Offset"},
                                                               {24, "Timers"},
                                                               {25, "Access Time Zones"},
                                                               {299, "ALR Time Zone"},
                                                               {300, "Auto PIN Disable Time Zone"},
                                                               {301, "AntiPassback Delay"},
                                                               {254, "PIN Codes/TZ for PIN Entry Mode"},
                                                               {27, "Floor Zone"},
                                                               {303, "Lock Release Time"},
                                                               {302, "AntiPassback Reset Time"}};
        page += PS("<table border=1><tr><td colspan=2>") + check(QStringLiteral("pall1"), QStringLiteral("Y"), InIntern(320, QStringLiteral("Select All")), false, "DoPMCheck()") +
                PS("</td></tr>");
        for (int row = 0; row < 6; ++row) {
            page += PS("<tr>");
            // Two columns read downwards: the first row holds boxes 1 and 7, the last one 6 and
            // 12. k counts from 1, hence k - 1 for the label.
            for (const int k : {row + 1, row + 7})
                page += PS("<td>") +
                        check(PS("pm") + QString::number(k), QStringLiteral("Y"),
                              InIntern(labels[k - 1].first, QLatin1String(labels[k - 1].second)), false, "PMCheck()") +
                        PS("</td>");
            page += PS("</tr>");
        }
        page += PS("</table><br>");
    } else if (screen == 3) {
        page += PS("<table border=1><tr><td colspan=2><input type=\"checkbox\" name=\"SCS\" value=\"Y\">") +
                WebHtmlEscape(InIntern(959, QStringLiteral("Control Signals"))) + PS("</td></tr>");
        const std::pair<int, const char *> rows[3] = {{287, "Permanent Lock Release"}, {290, "Inhibit Access"}, {291, "Pin Mode"}};
        for (int i = 0; i < 3; ++i) {
            // Gives PM1 to PM3 in capitals; the field names of screen 2 are in small letters, so
            // the two sets stay apart. Off is the checked choice, so each row posts N until the
            // operator changes it.
            const QString name = PS("PM") + QString::number(i + 1);
            page += PS("<tr><td>") + WebHtmlEscape(InIntern(rows[i].first, QLatin1String(rows[i].second))) + PS("</td><td>") +
                    radio(name, QStringLiteral("Y"), InIntern(288, QStringLiteral("On")), false) +
                    radio(name, QStringLiteral("N"), InIntern(289, QStringLiteral("Off")), true) + PS("</td></tr>");
        }
        // PM4 posts a digit from 0 to 3 in the order shown, with 0 (off) checked at first, unlike
        // the Y and N of the rows above.
        page += PS("<tr><td>") + WebHtmlEscape(InIntern(292, QStringLiteral("Anti-Passback Mode"))) + PS("</td><td>") +
                radio(QStringLiteral("PM4"), QStringLiteral("0"), InIntern(289, QStringLiteral("Off")), true) +
                radio(QStringLiteral("PM4"), QStringLiteral("1"), InIntern(24, QStringLiteral("Timer")), false) +
                radio(QStringLiteral("PM4"), QStringLiteral("2"), InIntern(84, QStringLiteral("Reader")), false) +
                radio(QStringLiteral("PM4"), QStringLiteral("3"), InIntern(793, QStringLiteral("4-Readers")), false) + PS("</td></tr>");
        page += PS("<tr><td colspan=2><input type=\"checkbox\" name=\"PM5\" value=\"Y\">") +
                WebHtmlEscape(InIntern(294, QStringLiteral("Reset Anti-Passback"))) + PS("</td></tr></table><br>");
    } else if (screen == 4 || screen == 5) {
        // Installing and deleting are posted to the same page, as GetControllerScrn shows, so the
        // hidden CDB field is what tells them apart: 1 installs, 2 deletes. The two card lists
        // arrive as finished option markup and are not escaped again.
        page += PS("<input type=\"hidden\" name=\"CDB\" value=\"") + (screen == 4 ? PS("1") : PS("2")) +
                PS("\"><input type=\"checkbox\" name=\"ALC\" value=\"Y\">") + WebHtmlEscape(InIntern(198, QStringLiteral("All Cards"))) +
                PS("<br>") + WebHtmlEscape(InIntern(91, QStringLiteral("From"))) + PS(": <select name=\"CFR\">") + cardsFrom + PS("</select> ") +
                WebHtmlEscape(InIntern(78, QStringLiteral("To"))) + PS(": <select name=\"CTO\">") + cardsTo + PS("</select><br>");
    }
    // TCT tells the receiver how many controller fields the form can hold. Five controllers give 5
    // on the screens with check boxes, but 1 on screen 6, where one radio group named CB1 stands
    // for the choice.
    page += PS("<input type=\"hidden\" name=\"TCT\" value=\"") + QString::number(screen == 6 ? qMin(n, 1) : n) + PS("\">");
    // With no controller there is nothing to send to, so the page ends here without a list or a
    // Send button.
    if (n == 0) return page + PS("</body></html>");
    page += PS("<table border=1>");
    if (screen == 6) {
        page += PS("<tr><td>");
        // The first controller is checked, so the group has a choice from the start. All buttons
        // share the name CB1 and differ in their value, the controller's tag.
        for (int i = 0; i < n; ++i) page += radio(QStringLiteral("CB1"), controllers.at(i), controllers.at(i), i == 0) + PS(" ");
        page += PS("</td></tr>");
    } else {
        // The box for all controllers would add nothing to a single one, so it needs at least two.
        if (n > 1)
            page += PS("<tr><td>") + check(QStringLiteral("all1"), QStringLiteral("Y"), InIntern(109, QStringLiteral("All Controllers")), false, "DoTheCheck()") +
                    PS("</td></tr>");
        page += PS("<tr><td>");
        // Boxes are named from cb1 up to the number posted in TCT, and each one sends the
        // controller's tag as its value. Since unticked boxes are not posted, the received numbers
        // can have gaps.
        for (int i = 0; i < n; ++i)
            page += check(PS("cb") + QString::number(i + 1), controllers.at(i), controllers.at(i), false, "CBCheck()") + PS(" ");
        page += PS("</td></tr>");
    }
    page += PS("</table><br><input type=\"submit\" value=") + pageAttr(InIntern(133, QStringLiteral("Send"))) + PS("></form></body></html>");
    return page;
}

// ---- TWebPages ----

QStringList TWebPages::column(const QString &sql, const QString &field, bool attendance)
{
    QStringList values;
    // Query2 belongs to the server and is used by the other list methods too, so its rows have to
    // be copied out before any of them runs again; the database name is set each time for the same
    // reason.
    TQuery &q = server_.Query2;
    q.DatabaseName = attendance ? server_.Db().Database2.DatabaseName : server_.Db().Query1.DatabaseName;
    // An attendance database that is not connected gives an empty list, which the callers turn
    // into their placeholder entry.
    if (attendance && !server_.Db().Database2.Connected()) return values;
    // A failed query looks the same to the caller as one without rows.
    if (!server_.Db().RunSQL(q, sql, true)) return values;
    // Values are trimmed here, so the comparisons with limits and file names further down work on
    // text without padding.
    for (q.First(); !q.Eof(); q.Next()) values << q.FieldByName(field).AsString().trimmed();
    q.Close();
    return values;
}

QString TWebPages::GetSecurityCheck() const
{
    // The slash in front makes the poll link start at the site root, so it does not depend on the
    // path under which the page was opened.
    return WebSecurityCheckScript(StdEdition, IniCfg.WebServer.WebControl, QLatin1Char('/') + server_.GetRNCode(QStringLiteral("live.xml")));
}

QStringList TWebPages::ControllerTags()
{
    // The controllers of the served operator's access group only.
    QStringList tags = column(QStringLiteral("select tag_name from rdrmain order by tag_name"), QStringLiteral("tag_name"));
    const TOperatorLimits limits = server_.ServingLimits();
    // The query reads all tags and the limits are applied to the result, so an operator whose
    // group holds no controller gets an empty list.
    if (!limits.AllControllers) tags.removeIf([&limits](const QString &tag) { return !limits.Controller(tag); });
    return tags;
}

bool TWebPages::LiftControllerExists()
{
    // Any one row of these lift types is enough. A failed query also counts as none, and the floor
    // pages then drop out of the menu.
    return !column(QStringLiteral("select tag_name from rdrmain where controller_type in ('OV5500L','OV5500L7','OV50x0L')"), QStringLiteral("tag_name"))
                .isEmpty();
}

QString TWebPages::GetSMenu(const QString &user)
{
    TWebMenuOptions o;
    // Plain means neither the network nor the single station edition. GetMain works out the same
    // options for the menu's styles, and the two must agree, or the bar could appear without its
    // script.
    o.PlainEdition = !NetEdition && !StdEdition;
    o.StdEdition = StdEdition;
    o.WebCtrlOn = IniCfg.WebServer.WebControl;
    o.HomePage = OEMCompanyURL.trimmed();
    // WebMenuBar would return an empty bar for this case anyway; leaving here saves the database
    // query for lift controllers.
    if (o.PlainEdition && o.WebCtrlOn) return QString();
    o.LiftController = LiftControllerExists();
    // The link function captures this object and is used only during the call, so nothing outlives
    // the request.
    return WebMenuBar(server_.Sessions().GetWebAccessString(user), o, [this](const QString &name) { return server_.GetRNCode(name); });
}

QString TWebPages::GetControllerIcons()
{
    QList<TWebIcon> icons;
    try {
        // Only the first plan by tag name is shown. FloorPlanPicture sorts in the same way, so the
        // icons belong to the picture drawn under them.
        const QStringList plans = column(QStringLiteral("select tag_name from flrplan order by tag_name"), QStringLiteral("tag_name"));
        if (plans.isEmpty()) {
            TryErrLog(QStringLiteral("Web: No Floor Plan ?"));
            return QString();
        }
        TQuery &q = server_.Query2;
        q.DatabaseName = server_.Db().Query1.DatabaseName;
        if (!server_.Db().RunSQL(q, QStringLiteral("select * from flrdet where tag_name=:p"), {{QStringLiteral("p"), plans.first()}}, true))
            return QString();
        // The points are first read into the list and the query is closed; the states are looked
        // up in a second loop, so Query2 is free by then.
        for (q.First(); !q.Eof(); q.Next()) {
            TWebIcon icon;
            icon.Tag = q.FieldByName(QStringLiteral("Point_Tag")).AsString().trimmed();
            icon.X = q.FieldByName(QStringLiteral("Fp_x")).AsInteger();
            icon.Y = q.FieldByName(QStringLiteral("Fp_y")).AsInteger();
            const QString type = q.FieldByName(QStringLiteral("Point_Type")).AsString().trimmed().toUpper();
            // Only the first letter of the type counts: R is a reader and S a sensor. An empty
            // type becomes an output, and the test keeps at(0) from reading an empty string.
            icon.Kind = type.isEmpty() ? QLatin1Char('O') : type.at(0);
            icons << icon;
        }
        q.Close();
        for (TWebIcon &icon : icons) {
            if (icon.Kind == QLatin1Char('R')) {
                // Without a scan list the code stays empty and so does the model below, and
                // WebReaderImage then gives its default picture.
                const QString code = ScanList ? ScanList->PointStatusCode(QStringLiteral("R"), icon.Tag, 0) : QString();
                DText(20, QStringLiteral("Web: sts=") + code);
                QString model;
                // The model matters only when no door code has settled the picture already, so the
                // controller type is asked for in that case alone.
                if (code != QLatin1String("LO") && code != QLatin1String("UO") && code != QLatin1String("UC")) {
                    model = ScanList ? ScanList->GetControllerType(icon.Tag) : QString();
                    DText(20, QStringLiteral("Type=") + model);
                }
                icon.Image = WebReaderImage(code, model);
            } else if (icon.Kind == QLatin1Char('S')) {
                QString state;
                // The state text stays empty without a run list, and the sensor then shows its
                // plain picture; the outputs below work the same way.
                if (IORunList) IORunList->InputStateText(icon.Tag, state);
                icon.Image = WebSensorImage(state);
            } else {
                QString state;
                if (IORunList) IORunList->OutputStateText(icon.Tag, state);
                icon.Image = WebOutputImage(state);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetCtrlIcon>") + ExceptionText(e));
    }
    // Stands outside the try block: after an exception the icons read so far are still placed
    // instead of leaving the plan empty.
    return WebIconDivs(icons);
}

QString TWebPages::GetWebControlMenus(const QString &user) const
{
    // The rights are read for each request and decide which buttons the layers get; GetMain's
    // script expects the ids written here.
    return WebControlPopups(server_.Sessions().GetWebAccessString(user), IniCfg.WebServer.WebControl, IntlMode, LangIDs.LanguageID);
}

QString TWebPages::CheckOnlineAcc(const QString &user) const
{
    // Position 19 is the right for the online transactions page; without it the button is left
    // out, not shown as disabled.
    if (!WebRight(server_.Sessions().GetWebAccessString(user), 19)) return QString();
    const QString link = pageAttr(server_.GetRNCode(QStringLiteral("OLTran1")));
    // The Chinese pages have a single picture for this button. The other one swaps pictures
    // through UpdImg, which GetMain's script defines, so this markup belongs on the main page.
    if (webpages_detail::chineseButtons(LangIDs.LanguageID)) return PS("<a href=") + link + PS("><img src=btn_trans_gb.jpg border=0></a>");
    return PS("<a href=") + link + PS("><img id=\"btntrans\" src=btn_trans.jpg border=0 onmouseover=\"UpdImg('btntrans','btn_trans2.jpg')\" "
                                    "onmouseout=\"UpdImg('btntrans','btn_trans.jpg')\"></a>");
}

QString TWebPages::GetControllerList()
{
    try {
        // The tags are already cut down to the operator's access group, so an operator with no
        // controllers gets the placeholder entry.
        return WebOptionList(ControllerTags(), TWebOptionMode::SelectFirst, QStringLiteral("No Controller"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetControl..>") + ExceptionText(e));
        return QString();
    }
}

QString TWebPages::GetDeptList(const QString &mode)
{
    try {
        QStringList values = column(QStringLiteral("select tag_name from user1 order by tag_name"), QStringLiteral("tag_name"));
        const TOperatorLimits limits = server_.ServingLimits();
        if (!limits.AllDepartments) values.removeIf([&limits](const QString &tag) { return !limits.Department(tag); });
        // "F" serves the From field and anything else the To field. With departments A to D the
        // first starts on A and the second on D, so an untouched form covers the whole range the
        // operator may see.
        return WebOptionList(values, mode == QLatin1String("F") ? TWebOptionMode::SelectFirst : TWebOptionMode::LastFirst, QStringLiteral("No Department"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetDepList>") + ExceptionText(e));
        return QString();
    }
}

QString TWebPages::GetStaffList(const QString &mode)
{
    try {
        // These names come from the attendance database, while the department limits can only be
        // checked against the card table of the main one. The two are therefore compared by name
        // below.
        QStringList values = column(QStringLiteral("select name from cards order by name"), QStringLiteral("name"), true);
        // The names of holders within the serving operator's departments only.
        const TOperatorLimits limits = server_.ServingLimits();
        if (!limits.AllDepartments) {
            QVariantMap params;
            TQuery &q = server_.Query2;
            q.DatabaseName = server_.Db().Query1.DatabaseName;
            QSet<QString> within;
            // LimitCondition writes the condition and fills params with the values for it, so it
            // has to run before params is handed to RunSQL; inside the statement this holds only
            // if RunSQL takes params by reference, and the two must stay in one call or be split
            // in that order.
            if (server_.Db().RunSQL(q, QStringLiteral("select name from cards where ") +
                                           LimitCondition(QStringLiteral("user1"), limits.Departments, params, QStringLiteral("lim")),
                                    params, true))
                for (q.First(); !q.Eof(); q.Next()) within.insert(q.FieldByName(QStringLiteral("name")).AsString().trimmed());
            q.Close();
            // If the query above failed, the set is empty and a limited operator sees no names at
            // all, rather than everyone's.
            values.removeIf([&within](const QString &name) { return !within.contains(name); });
        }
        // Names can occur more than once, so the To list uses the mode that leaves out further
        // copies of the name it puts first.
        const QString list =
            WebOptionList(values, mode == QLatin1String("F") ? TWebOptionMode::SelectFirst : TWebOptionMode::LastFirstDistinct, QStringLiteral("No Staff Defined"));
        DText(20, QStringLiteral("GetStaff: ") + list);
        return list;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetStaffList>") + ExceptionText(e));
        return QString();
    }
}

QString TWebPages::GetCardNoList(const QString &mode)
{
    try {
        QVariantMap params;
        const TOperatorLimits limits = server_.ServingLimits();
        // Here the limit goes into the query itself, as cards and departments stand in the same
        // database. Building the text first fills params before RunSQL reads it; an operator with
        // all departments gets neither a condition nor parameters.
        const QString where = limits.AllDepartments ? QString() : QStringLiteral(" where ") + LimitCondition(QStringLiteral("user1"), limits.Departments, params, QStringLiteral("lim"));
        QStringList values;
        TQuery &q = server_.Query2;
        q.DatabaseName = server_.Db().Query1.DatabaseName;
        if (server_.Db().RunSQL(q, QStringLiteral("select card_number from cards") + where + QStringLiteral(" order by card_number"), params, true))
            for (q.First(); !q.Eof(); q.Next()) values << q.FieldByName(QStringLiteral("card_number")).AsString().trimmed();
        q.Close();
        // The To list keeps its ascending order and selects the last number at its end, unlike the
        // department and staff lists, which move the last value to the top.
        return WebOptionList(values, mode == QLatin1String("F") ? TWebOptionMode::SelectFirst : TWebOptionMode::LastAtEnd, QStringLiteral("No Card Defined"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetCardNoList>") + ExceptionText(e));
        return QString();
    }
}

QString TWebPages::PrepareTMSFilter(int form)
{
    // Form 1 is the panel on the main page, 2 the daily report and 3 the attendance sheet. Other
    // numbers, and a station without attendance, give an empty string that callers can append as
    // it is.
    if (IniCfg.WebServer.NoTMS || form < 1 || form > 3) return QString();
    try {
        // Both date fields start on this day, so a form sent unchanged asks for today alone.
        const QString today = Now().toString(QStringLiteral("dd/MM/yyyy"));
        const auto text = [](int n, const char *def) { return WebHtmlEscape(InIntern(n, QLatin1String(def))); };
        if (form != 1) return attendanceFilter(form, today);
        // The result is a table cell, so it fits only inside the row that ViewReportOnly opens.
        // The four lists are made while the text is joined; each runs its query to the end and
        // returns plain text, so they do not disturb one another on Query2.
        return PS("<td valign=top><table><tr><td bgcolor=#99FF00>") + text(741, "Time Attendance") + PS("</td></tr><tr><td><form method=\"post\" action=") +
               pageAttr(server_.GetRNCode(QStringLiteral("Attend"))) + QLatin1Char('>') + text(72, "Department") + PS(" <select name=\"Dept1\">") +
               GetDeptList(QStringLiteral("F")) + PS("</select> ") + text(78, "To") + PS(" <select name=\"Dept2\">") + GetDeptList(QStringLiteral("L")) +
               PS("</select><br>") + text(68, "Date") + PS(" <input type=\"text\" name=\"d_date1\" size=10 value=\"") + today + PS("\"> ") + text(78, "To") +
               PS(" <input type=\"text\" name=\"d_date2\" size=10 value=\"") + today + PS("\"><br>") + text(75, "Name") + PS(" <select name=\"Stf1\">") +
               GetStaffList(QStringLiteral("F")) + PS("</select> ") + text(78, "To") + PS(" <select name=\"Stf2\">") + GetStaffList(QStringLiteral("L")) +
               PS("</select><br><input type=\"submit\" value=") + pageAttr(InIntern(631, QStringLiteral("View Report"))) + PS("></form></td></tr></table></td>");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PrepareTMS..>") + ExceptionText(e));
        return QString();
    }
}

QString TWebPages::attendanceFilter(int form, const QString &today)
{
    const auto text = [](int n, const char *def) { return WebHtmlEscape(InIntern(n, QLatin1String(def))); };
    // Only forms 2 and 3 reach this method. Both use the field names d_date1 and d_date2, but for
    // the sheet these hold a month and a year, which is why it posts to a page of its own.
    const bool daily = form == 2;
    QString page = PS("<h3>") + text(741, daily ? "Daily Attendance Report" : "Attendance Sheet") + PS("</h3><hr><form method=\"post\" action=") +
                   pageAttr(server_.GetRNCode(daily ? QStringLiteral("Attend") : QStringLiteral("Attnd2"))) + QLatin1Char('>') + text(72, "Department") +
                   PS(" ") + text(91, "From") + PS(" <select name=\"Dept1\">") + GetDeptList(QStringLiteral("F")) + PS("</select>") +
                   text(78, " To:") + PS(" <select name=\"Dept2\">") + GetDeptList(QStringLiteral("L")) + PS("</select><br>");
    if (daily) {
        page += text(68, "Date") + PS(" ") + text(91, "From") + PS(" <input type=\"text\" name=\"d_date1\" size=10 value=\"") + today +
                PS("\"> To: <input type=\"text\" name=\"d_date2\" size=10 value=\"") + today + PS("\"><br>");
    } else {
        static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const QDate now = Now().date();
        // The current month is listed twice: in March the list shows Mar as the selected entry and
        // then Jan to Dec. The month counts from 1, hence the - 1. The English short name is what
        // gets posted, whatever the page's language.
        page += PS("Month: <select name=\"d_date1\"><option selected>") + QLatin1String(months[now.month() - 1]) + PS("</option>");
        for (const char *m : months) page += PS("<option>") + QLatin1String(m) + PS("</option>");
        page += PS("</select> Year: <select name=\"d_date2\"><option selected>") + QString::number(now.year()) + PS("</option>");
        // The current year was added above as the selected entry, so it can be chosen even when it
        // lies outside the fixed range.
        for (int y = 2007; y <= 2026; ++y) page += PS("<option>") + QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0')) + PS("</option>");
        page += PS("</select><br>");
    }
    return page + text(75, "Name") + PS(" ") + text(91, "From") + PS(" <select name=\"Stf1\">") + GetStaffList(QStringLiteral("F")) +
           PS("</select> To: <select name=\"Stf2\">") + GetStaffList(QStringLiteral("L")) + PS("</select><br><input type=\"submit\" value=") +
           pageAttr(InIntern(631, QStringLiteral("View Report"))) + PS("></form>");
}

QString TWebPages::ViewReportOnly(const QString &user)
{
    // These panels are for stations without web control; with it on, GetMain gets an empty string
    // here and nothing is added under the plan.
    if (IniCfg.WebServer.WebControl) return QString();
    // Each panel and link only for the right of the page it leads to.
    const QString rights = server_.Sessions().GetWebAccessString(user);
    const auto text = [](int n, const char *def) { return WebHtmlEscape(InIntern(n, QLatin1String(def))); };
    // Returns nothing when the right is missing, so items can be joined without tests, and an
    // empty sum means that none of them is allowed.
    const auto item = [this, &text, &rights](int right, const char *bullet, int n, const char *def, const char *name) {
        if (!WebRight(rights, right)) return QString();
        return PS("<img src=") + QLatin1String(bullet) + PS("> <a href=") + pageAttr(server_.GetRNCode(QLatin1String(name))) + QLatin1Char('>') + text(n, def) +
               PS("</a><br>");
    };
    QString panel = PS("<table border=1><tr>");
    if (WebRight(rights, 1))
        panel += PS("<td valign=top><table><tr><td bgcolor=#FF9999>") + text(313, "Card Holder List") + PS("</td></tr><tr><td>") +
                 item(1, "red_dot_bullet.gif", 797, "Order by Name", "cardlist1") + item(1, "red_dot_bullet.gif", 798, "Order by Staff Number", "cardlist2") +
                 item(1, "red_dot_bullet.gif", 799, "Order by Department", "cardlist3") + item(1, "red_dot_bullet.gif", 800, "Display Photos", "photolist") +
                 PS("</td></tr></table></td>");
    // The entries have four different rights, so they are put together first; the panel with its
    // heading is added only if at least one of them is left.
    const QString setup = item(2, "blue_dot_bullet.gif", 22, "Controller list", "Rdrlist") + item(5, "blue_dot_bullet.gif", 26, "Door Accessibility", "Acclist") +
                          item(4, "blue_dot_bullet.gif", 25, "Time Zones", "TZlist") + item(3, "blue_dot_bullet.gif", 24, "Timers", "TMlist");
    if (!setup.isEmpty())
        panel += PS("<td valign=top><table><tr><td bgcolor=#9999FF>") + text(17, "System Configuration") + PS("</td></tr><tr><td>") + setup +
                 PS("</td></tr></table></td>");
    // The controller list in this form comes from GetControllerList and so holds only what the
    // operator's access group allows.
    if (WebRight(rights, 15))
        panel += PS("<td valign=top><table><tr><td bgcolor=#99FF99>") + text(9, "Transactions") + PS("</td></tr><tr><td><form method=\"post\" action=") +
                 pageAttr(server_.GetRNCode(QStringLiteral("Tranlist1"))) + QLatin1Char('>') + text(84, "Controller") + PS(" <select name=\"Ctrl_opt\">") +
                 GetControllerList() + PS("</select><br>") + text(68, "Date") + PS(" <input type=\"text\" name=\"d_date1\" size=10 value=\"") +
                 Now().toString(QStringLiteral("dd/MM/yyyy")) + PS("\"><br>") + text(9, "Transaction") +
                 PS(" <select name=\"Tran_opt\"><option selected>All Transactions</option><Option>In/Out Only</option></select><br>"
                   "<input type=\"submit\" value=") +
                 pageAttr(InIntern(631, QStringLiteral("View Report"))) + PS("></form></td></tr></table></td>");
    // Adds a complete table cell, or nothing on a station without attendance.
    if (WebRight(rights, 16)) panel += PrepareTMSFilter(1);
    return panel + PS("</tr></table>");
}

QString TWebPages::FloorPlanPicture()
{
    // The fallback for every failure below: no plan, a refused name, a missing or too large file,
    // or a copy that could not be written. The main page therefore still gets a picture name.
    QString picture = QStringLiteral("w_first.jpg");
    const QStringList files = column(QStringLiteral("select Filename from flrplan order by tag_name"), QStringLiteral("Filename"));
    if (files.isEmpty() || files.first().isEmpty()) return picture;
    const QString name = files.first();
    // The picture is served from the web folder, so that is where it must stand.
    const QString here = GuardedJoin(server_.webFolder(), name);
    // An empty path means GuardedJoin did not accept the name from the database; nothing is read
    // or written under it then.
    if (here.isEmpty()) return picture;
    // A picture already in the web folder is used as it is and not compared with the stored one,
    // so a plan changed under the same name is not copied again. "plan 1.jpg" is returned as
    // "plan%201.jpg".
    if (QFileInfo::exists(here)) return SpacesToPercent20(name);
    // Taken from the program folder, else from the plan pictures' folder.
    QString stored = GuardedJoin(ExeDir, name);
    if (stored.isEmpty() || !QFileInfo(stored).isFile()) {
        QString mapFolder = ExeDir + QStringLiteral("map/");
        // A single station keeps the map folder inside the program folder, the others next to it:
        // with the program in D:/app/station/ the pictures are looked for in D:/app/map/.
        if (!StdEdition) {
            QDir parent(ExeDir);
            if (!parent.cdUp()) return picture;
            mapFolder = parent.path() + QStringLiteral("/map/");
            DText(20, QStringLiteral("Copy ") + name + QStringLiteral(" to server"));
        }
        stored = GuardedJoin(mapFolder, name);
    }
    if (stored.isEmpty() || !QFileInfo(stored).isFile()) return picture;
    QFile in(stored);
    // The size is checked before opening because the whole file is read into memory for the copy;
    // a picture above the server's own file limit is passed over.
    if (in.size() > TWebServer::MaxFileBytes || !in.open(QIODevice::ReadOnly)) return picture;
    QString error;
    // A failed copy is logged and the fallback shown. The web folder still lacks the file, so the
    // next call tries again.
    if (!ReplaceDurably(here, in.readAll(), &error)) {
        DText(999, QStringLiteral("<GetMain>") + error);
        return picture;
    }
    return SpacesToPercent20(name);
}

QString TWebPages::GetMain(const QString &user)
{
    try {
        // Comes before the icons because it may first have to copy the picture into the web
        // folder, where the browser will ask for it.
        const QString picture = FloorPlanPicture();
        QString links;
        // Makes the links for WX001 to WX009 in order, so that MenuOpt can take option 3 from
        // wxLinks[2], which is WX003. A new option between 1 and 9 must keep this order.
        for (int i = 1; i <= 9; ++i) links += PS("'") + WebJsString(server_.GetRNCode(QStringLiteral("WX%1").arg(i, 3, 10, QLatin1Char('0')))) + PS("',");
        const QString verifyLink = WebJsString(server_.GetRNCode(QStringLiteral("WX012")));
        // These options serve WebMenuScript only, which does not look at LiftController; GetSMenu
        // fills its own set, including that value, for the bar itself.
        TWebMenuOptions menu;
        menu.PlainEdition = !NetEdition && !StdEdition;
        menu.StdEdition = StdEdition;
        menu.WebCtrlOn = IniCfg.WebServer.WebControl;
        menu.HomePage = OEMCompanyURL.trimmed();
        // Clicking an icon calls combo, which writes the tag into the popup's name span and shows
        // the layer; a button there calls MenuOpt with the tag read back from the span. MergeThem
        // puts the encoded tag in front of the link, so "Door 1" gives "_[Door%201]_" and then the
        // link.
        QString page = PS("<html><title>") + server_.EditionCaption() + PS(" Web Client</title><head>") + CharsetMetaTag() +
                       PS("<script type=\"text/javascript\">"
                         "function UpdImg(id,s){var e=document.getElementById(id);if(e){e.src=s;}}"
                         "function MergeThem(dev,s1){return '_['+encodeURIComponent(dev)+']_'+s1;}"
                         "function GetTag(DevN){var e=document.getElementById(DevN);return e?e.textContent:'';}"
                         "var wxLinks=[") +
                       links + PS("];function MenuOpt(opt,dev){var link=opt==12?'") + verifyLink +
                       PS("':wxLinks[opt-1];if(!link){return;}window.location=MergeThem(dev,link);combo(false);}"
                         "var popups=['cont','cont_output','cont_sensor'];"
                         "function combo(opt,refer,iLeft,iTop,Dev,DevN,Cont){if(refer===true){var n=document.getElementById(DevN);"
                         "if(n){n.textContent=Dev;}var c=document.getElementById(Cont);if(!c){return;}c.style.left=(iLeft+40)+'px';"
                         "c.style.top=iTop+'px';c.style.visibility='visible';}else{var p=document.getElementById(popups[opt-1]);"
                         "if(p){p.style.visibility='hidden';}}}") +
                       WebMainSecurityCheck(StdEdition, server_.GetRNCode(QStringLiteral("livem.xml"))) +
                       PS("function startTime(){var t=document.getElementById('txt');if(t){t.innerHTML=new Date().toLocaleString();}"
                         "if(typeof sendRequest=='function'){sendRequest('null');}setTimeout(startTime,1000);}</script>") +
                       WebMenuScript(menu) + PS("</head><body onload=\"startTime()\" id=\"mainpage\">");
        // The icons and popups are placed absolutely, so they can come before the title picture in
        // the text. The popups supply the ids that combo and GetTag look up.
        page += GetControllerIcons() + GetWebControlMenus(user) + GetSMenu(user) + PS("<IMG SRC=\"title2.jpg\">");
        // The camera button is left out when no camera is set; the camera page opened directly
        // still answers with a notice of its own.
        if (IniCfg.WebServer.CameraOn)
            page += PS("<a href=") + pageAttr(server_.GetRNCode(QStringLiteral("Cam1"))) +
                    PS("><img id=\"btncam\" src=btn_camera.jpg border=0 onmouseover=\"UpdImg('btncam','btn_camera2.jpg')\" "
                      "onmouseout=\"UpdImg('btncam','btn_camera.jpg')\"></a>");
        page += CheckOnlineAcc(user);
        const QString logout = pageAttr(server_.GetRNCode(QStringLiteral("LogOut1")));
        // The same choice as for the transactions button: one fixed picture for the Chinese
        // languages, a pair swapped by UpdImg for the rest.
        if (webpages_detail::chineseButtons(LangIDs.LanguageID))
            page += PS("<a href=") + logout + PS("><img src=btn_logout_gb.jpg border=0></a>");
        else
            page += PS("<a href=") + logout +
                    PS("><img id=\"btnlogout\" src=btn_logout.jpg border=0 onmouseover=\"UpdImg('btnlogout','btn_logout2.jpg')\" "
                      "onmouseout=\"UpdImg('btnlogout','btn_logout.jpg')\"></a>");
        page += PS("<table width=100% bgcolor=#33337F><tr><td><font color=#FFFFFF>") +
                WebHtmlEscape(InIntern(1, QStringLiteral("Access Control Management System"))) +
                PS("</font></td><td align=right><font color=#FFFFFF><span id=\"txt\"></span></font></td></tr></table>");
        // The plan name already has its spaces encoded, and pageAttr only adds the quotes and the
        // HTML escaping.
        page += PS("<img src=") + pageAttr(picture) + QLatin1Char('>') + ViewReportOnly(user);
        page += PS("<table width=100% bgcolor=#33337F><tr><td><font color=#FFFFFF>") +
                WebHtmlEscape(InIntern(654, QStringLiteral("Access control management - web client"))) + PS("</font></td></tr></table></body></html>");
        return page;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetMain>") + ExceptionText(e));
        // The caller gets an empty string instead of half a page, as the text built so far is lost
        // with the try block.
        return QString();
    }
}

QString TWebPages::GetCameraHTML(int camera)
{
    Q_UNUSED(camera);
    try {
        // Cam1 leads back to this page, and 1.jpg is the picture its script asks for again and
        // again; both links are made anew for each page served.
        return WebCameraPage(server_.EditionCaption(), server_.GetRNCode(QStringLiteral("Cam1")), server_.GetRNCode(QStringLiteral("1.jpg")),
                             IniCfg.WebServer.CameraOn);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetCam>") + ExceptionText(e));
        return QString();
    }
}

QString TWebPages::GetDashBoard() { return WebDashBoardPage(GetSecurityCheck(), LangIDs.LanguageID); }

QString TWebPages::LoadHelpFromFile() const
{
    QString name = QStringLiteral("qvhelp.inc");
    // The language picks the file in international mode only; language 0 or an unknown number
    // keeps the English name set above.
    if (IntlMode) {
        if (LangIDs.LanguageID == 1) name = QStringLiteral("qvhelpgb.inc");
        else if (LangIDs.LanguageID == 2) name = QStringLiteral("qvhelpb5.inc");
        else if (LangIDs.LanguageID == 3) name = QStringLiteral("qvhelpml.inc");
    }
    const QString file = ResolveWebFile(server_.webFolder(), name);
    QFile f(file);
    // The empty path is tested first, before the file object is asked for its size. The size limit
    // comes before opening, as the file is read in one piece.
    if (file.isEmpty() || f.size() > TWebServer::MaxFileBytes || !f.open(QIODevice::ReadOnly)) return QStringLiteral("Help is under construction !");
    // The help of a Chinese site may be kept in its own code page; the page it goes into is
    // UTF-8, so it is read into text first. A file in UTF-8 is read as such.
    const QByteArray bytes = f.readAll();
    // Null stands for the files without a code page of their own; these go through
    // DecodeSettingText, and so does a Chinese file that turns out to be valid UTF-8.
    const char *codePage = name == QLatin1String("qvhelpgb.inc") ? "GBK" : name == QLatin1String("qvhelpb5.inc") ? "BIG5" : nullptr;
    QString text = codePage && !IsValidUtf8(bytes) ? DecodeCodePage(bytes, codePage) : DecodeSettingText(bytes);
    // Line ends are removed without putting a space in their place: "Open" and "door" on two lines
    // become "Opendoor", so the help file needs a space or a tag where lines meet.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

QString TWebPages::GetHelp(const QString &which)
{
    // Only "A" gives the about page; any other value gives the help text, and only then is the
    // help file read.
    const bool about = which == QLatin1String("A");
    return WebHelpPage(server_.EditionCaption(), GetSecurityCheck(), LangIDs.LanguageID, about, about ? QString() : LoadHelpFromFile());
}

QString TWebPages::GetControllerScrn(int screen)
{
    // This range check is what allows the index screen - 1 into the table of six below.
    if (screen < 1 || screen > 6) return QString();
    // Screens 4 and 5 both post to WC004, where the form's hidden CDB field tells installing from
    // deleting.
    static const char *const posts[6] = {"WC001", "WC002", "WC003", "WC004", "WC004", "WC005"};
    const bool cards = screen == 4 || screen == 5;
    // The card lists are queried only for the two screens that show them, once for From and once
    // for To; the controllers are read for every screen.
    return WebControllerScreen(screen, server_.EditionCaption(), GetSecurityCheck(), LangIDs.LanguageID, server_.GetRNCode(QLatin1String(posts[screen - 1])),
                               ControllerTags(), cards ? GetCardNoList(QStringLiteral("F")) : QString(),
                               cards ? GetCardNoList(QStringLiteral("L")) : QString());
}

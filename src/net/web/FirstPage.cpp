#include "net/web/FirstPage.h"

#include "net/web/WebServer.h"
#include "net/web/WebText.h"

QString FirstPage(const QString &caption, const QString &challenge)
{
    QString page;
    page += QStringLiteral("<html><head><title>") + caption.toHtmlEscaped() + QStringLiteral(" Web Client</title>") + CharsetMetaTag();
    page += QStringLiteral(
        "<script src=\"md5.js\"></script>\r\n"
        "<script>\r\n"
        "function zwClock(){var e=document.getElementById('txt');if(e)e.innerHTML=Date().substring(0,25);setTimeout(zwClock,1000);}\r\n"
        "function zwLogin(f){f.phash.value=md5(md5(f.pw.value)+f.hts.value);f.pw.value='';return true;}\r\n"
        "</script></head>\r\n"
        "<body onload=\"document.forms[0].us.focus();zwClock();\">\r\n"
        "<center><img src=\"title2.jpg\"></center>\r\n"
        "<table width=\"100%\" bgcolor=\"#33337F\"><tr><td><font color=\"#FFFFFF\"><b>Access control, wherever you are.</b></font></td>"
        "<td align=\"right\"><font color=\"#FFFFFF\"><span id=\"txt\"></span></font></td></tr></table>\r\n"
        "<table width=\"100%\"><tr>\r\n"
        "<td align=\"center\"><a href=\"login\"><img src=\"ovra.jpg\" border=\"0\"></a></td>\r\n"
        "<td align=\"center\"><form method=\"post\" action=\"login\" onsubmit=\"return zwLogin(this)\">\r\n"
        "Username: <input type=\"text\" name=\"us\" size=20><br>\r\n"
        " Password: <input type=\"password\" name=\"pw\" size=20><br>\r\n"
        "<input type=\"hidden\" name=\"phash\" value=\"abc\">\r\n"
        "<input type=\"hidden\" name=\"hts\" value=\"");
    page += challenge.toHtmlEscaped();
    page += QStringLiteral(
        "\">\r\n"
        "<input type=\"submit\" value=\"Login\"></form></td>\r\n"
        "<td align=\"center\"><a href=\"login\"><img src=\"ovra.jpg\" border=\"0\"></a></td>\r\n"
        "</tr></table>\r\n"
        "<table width=\"100%\" bgcolor=\"#33337F\"><tr><td align=\"center\"><font color=\"#FFFFFF\">"
        "Your password never leaves this page: only its one-time hash is sent.</font></td></tr></table>\r\n"
        "</body></html>");
    return page;
}

void InstallFirstPage(TWebServer &server)
{
    server.Hooks.FirstPage = [](TWebServer &s, const QString &challenge) { return FirstPage(s.EditionCaption(), challenge); };
}

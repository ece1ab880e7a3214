/*
 * Builds the login page as one HTML string and gives the server a hook that produces it for each
 * challenge. The page joins a script block in the head, a form with the challenge in a hidden
 * field, and a hidden note that the script uncovers when it cannot hash. These pieces meet only
 * through the names "pw", "phash", "hts" and "nomd5", so a rename in one function has to be
 * repeated in the others.
 */
#include "net/web/FirstPage.h"

#include "net/web/WebServer.h"
#include "net/web/WebText.h"

// A form has to call this as onsubmit="return zwHash(this)": the returned false is what stops the
// sending. It also needs fields named phash and hts, which the script reads and fills through the
// form object.
QString LoginHashScript()
{
    // The password field has no name, so a form sent without this script carries no password;
    // without the MD5 script the form is not sent at all and the page says why.
    return QStringLiteral("<script src=\"md5.js\"></script>\r\n"
                          "<script>function zwHash(f){var p=document.getElementById('pw');"
                          "if(typeof md5!='function'||!p){var n=document.getElementById('nomd5');if(n)n.style.display='block';return false;}"
                          "f.phash.value=md5(md5(p.value)+f.hts.value);p.value='';return true;}</script>\r\n");
}

QString LoginScriptMissingNote()
{
    return QStringLiteral("<div id=\"nomd5\" style=\"display:none;color:#CC0000\">The login script md5.js did not load: "
                          "nothing was sent. Ask the station's administrator to install it in the web folder.</div>");
}

QString FirstPage(const QString &caption, const QString &challenge)
{
    QString page;
    page += QStringLiteral("<html><head><title>") + caption.toHtmlEscaped() + QStringLiteral(" Web Client</title>") + CharsetMetaTag();
    page += LoginHashScript();
    page += QStringLiteral(
        "<script>\r\n"
        "function zwClock(){var e=document.getElementById('txt');if(e)e.innerHTML=Date().substring(0,25);setTimeout(zwClock,1000);}\r\n"
        "</script></head>\r\n"
        "<body onload=\"document.forms[0].us.focus();zwClock();\">\r\n"
        "<center><img src=\"title2.jpg\"></center>\r\n"
        "<table width=\"100%\" bgcolor=\"#33337F\"><tr><td><font color=\"#FFFFFF\"><b>Access control, wherever you are.</b></font></td>"
        "<td align=\"right\"><font color=\"#FFFFFF\"><span id=\"txt\"></span></font></td></tr></table>\r\n"
        "<table width=\"100%\"><tr>\r\n"
        "<td align=\"center\"><a href=\"login\"><img src=\"ovra.jpg\" border=\"0\"></a></td>\r\n"
        "<td align=\"center\"><form method=\"post\" action=\"login\" onsubmit=\"return zwHash(this)\">\r\n"
        "Username: <input type=\"text\" name=\"us\" size=20><br>\r\n"
        " Password: <input type=\"password\" id=\"pw\" size=20><br>\r\n"
        "<input type=\"hidden\" name=\"phash\" value=\"abc\">\r\n"
        "<input type=\"hidden\" name=\"hts\" value=\"");
    // The challenge lands inside a quoted attribute, hence the escaping. The browser undoes it
    // before the script reads f.hts.value, so the hash is taken over the challenge as the server
    // issued it.
    page += challenge.toHtmlEscaped();
    page += QStringLiteral(
        "\">\r\n"
        "<input type=\"submit\" value=\"Login\"></form>");
    page += LoginScriptMissingNote();
    page += QStringLiteral(
        "</td>\r\n"
        "<td align=\"center\"><a href=\"login\"><img src=\"ovra.jpg\" border=\"0\"></a></td>\r\n"
        "</tr></table>\r\n"
        "<table width=\"100%\" bgcolor=\"#33337F\"><tr><td align=\"center\"><font color=\"#FFFFFF\">"
        "Your password never leaves this page: only its one-time hash is sent.</font></td></tr></table>\r\n"
        "</body></html>");
    return page;
}

void InstallFirstPage(TWebServer &server)
{
    // The caption is asked for at each request, so the page follows the edition the server reports
    // at that moment.
    server.Hooks.FirstPage = [](TWebServer &s, const QString &challenge) { return FirstPage(s.EditionCaption(), challenge); };
}

#pragma once
// The web server's login page: user name and password, the password hashed in the browser
// with the page's challenge ("hts") so that only MD5(MD5(password) + challenge) travels, in
// "phash". The challenge comes from the server's set of open challenges, one per page
// served, so several browsers can log in at once.

#include <QString>

class TWebServer;

// The page for one challenge; caption is the edition's window caption.
QString FirstPage(const QString &caption, const QString &challenge);
// Makes the server serve this page for the empty path and "login".
void InstallFirstPage(TWebServer &server);

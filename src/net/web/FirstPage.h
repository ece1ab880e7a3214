#pragma once
// The web server's login page: user name and password, the password hashed in the browser
// with the page's challenge ("hts") so that only MD5(MD5(password) + challenge) travels, in
// "phash". The challenge comes from the server's set of open challenges, one per page
// served, so several browsers can log in at once.

#include <QString>

class TWebServer;

// The MD5 script and the hashing step every login form sends through (its password field is
// the one with id "pw", and has no name, so it is never sent itself).
QString LoginHashScript();
// The note the hashing step shows when the MD5 script did not load.
QString LoginScriptMissingNote();
// The page for one challenge; caption is the edition's window caption.
QString FirstPage(const QString &caption, const QString &challenge);
// Makes the server serve this page for the empty path and "login".
void InstallFirstPage(TWebServer &server);

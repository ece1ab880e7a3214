#pragma once
// The web server's installer: the server and its generated pages, controller commands,
// tables and reports, the login page, the icon states, its window behind "Web Server" of the
// Utilities menu, the hand-offs of saved transactions and device states, and the server's
// start, stop and window for the settings windows (IWebServerSwitch).
// Publishes the TWebServer as a part. It wires the server to its window (net/web/forms),
// so it is a library of its own above both.

class TPlugContext;

void InstallWebServer(TPlugContext &context);

#pragma once
// A port on this computer for a server a test starts later (a program it runs, a stand-in
// peer): one that nothing holds now, drawn at random below the range the system gives to
// outgoing connections. A port the system handed out (a probe's port 0) is the next one it
// gives to any program's outgoing connection too, so under many tests at once another
// test's client could take it before the server listens there.

#include <QtGlobal>

quint16 FreeTestPort();

#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP end the event loop like a normal quit, so shutdown runs its full
// sequence and nothing pending is lost when the session ends or a user presses Ctrl+C.
void InstallQuitOnSignal(QCoreApplication& AApp);

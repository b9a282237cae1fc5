// Restores an archive and kills itself without warning after the given number of steps.

#include "sync/DBRestore.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fprintf(stderr, "usage: sync_restore_child MAIN INDEX ARCHIVE STEP\n");
        return 2;
    }
    TDBRestore restore(a[1], a[2]);
    const int killAt = a[4].toInt();
    int steps = 0;
    restore.OnStep = [&](const QString&) {
        if (++steps == killAt)
            std::raise(SIGKILL);
    };
    return restore.Perform(a[3]) ? 0 : 1;
}

#pragma once

// vq-shots: the program on a real library, walked through a tour of its windows, one PNG a
// picture. scripts/screenshots.sh runs it under Xvfb at two scales; a test runs it offscreen.
//
// A step of the tour is one file in tests/ui/shots/steps/ that registers itself:
//
//   #include "ShotTour.h"
//   VQ_SHOT_STEP("040-hint", [](TShotContext& ACtx) {
//       ... bring the windows into the state to show ...
//       ACtx.Capture("040-hint");
//   });
//
// Steps run in the order of their names (a number first keeps them in place); the files of the
// folder are picked up by the build, so adding a step touches nothing else. A step leaves the
// program as it found it (closes what it opened), so any step can run alone (--only).

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class IvqDialogService;
class TSuperCT;
class TfMainTabs;
class TvqHintMgr;

class TShotContext {
public:
    TShotContext(TSuperCT& ASuper, TfMainTabs& AMain, IvqDialogService& ADialogs, QString AOutDir);

    TSuperCT& Super;
    TfMainTabs& Main;
    IvqDialogService& Dialogs;
    // The program's hint manager (null when its service is missing).
    TvqHintMgr* Hints() const;

    // Lets every window paint, then saves the screen as <out>/<name>.png.
    void Capture(const QString& AName);
    // Captures the modal window that AOpen opens, then closes it (as cancelled).
    void CaptureModal(const QString& AName, const std::function<void()>& AOpen);
    // Lets pending events run until every visible window is exposed and painted.
    void Settle();

    const QStringList& Written() const { return FWritten; }
    const QStringList& Failures() const { return FFailures; }

private:
    QString FOutDir;
    QStringList FWritten;
    QStringList FFailures;
};

struct TShotStep {
    QString Name;
    std::function<void(TShotContext&)> Run;
};

// Every registered step, sorted by name.
std::vector<TShotStep>& VqShotSteps();

struct TShotStepRegistrar {
    TShotStepRegistrar(const char* AName, std::function<void(TShotContext&)> ARun);
};

#define VQ_SHOT_CONCAT2(A, B) A##B
#define VQ_SHOT_CONCAT(A, B) VQ_SHOT_CONCAT2(A, B)
#define VQ_SHOT_STEP(NAME, FN) static const TShotStepRegistrar VQ_SHOT_CONCAT(GShotStep, __LINE__)(NAME, FN)

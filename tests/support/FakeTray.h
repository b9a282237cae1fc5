#pragma once

// A notification area for tests: present or not, recording what the icon registers and shows,
// and raising clicks as the desktop would.
//
//   auto tray = std::make_unique<TFakeTray>(true);
//   TFakeTray& fake = *tray;
//   window.TrayIcon().SetManager(std::move(tray));
//   fake.Click(IvqTrayHost::tcLeft);

#include "ui/TrayIcon.h"

#include <QStringList>

class TFakeTray : public IvqTrayHost {
public:
    explicit TFakeTray(bool AAvailable, QRect AGeometry = {}) : Available(AAvailable), Where(AGeometry) {}
    bool IsAvailable() const override { return Available; }
    void Register(const QIcon& AIcon, const QString& AToolTip, bool AVisible) override {
        Icon = AIcon;
        ToolTip = AToolTip;
        Shown = AVisible && Available;
        ++Registered;
    }
    void ShowMessage(const QString& ATitle, const QString& AText) override {
        Messages << ATitle + ": " + AText;
    }
    void SetMenu(QMenu* AMenu) override { Menu = AMenu; }
    QRect Geometry() const override { return Where; }
    void Click(TClick AClick) {
        if (OnClick)
            OnClick(AClick);
    }

    bool Available;
    QRect Where;
    QIcon Icon;
    QString ToolTip;
    bool Shown = false;
    int Registered = 0;
    QStringList Messages;
    QMenu* Menu = nullptr;
};

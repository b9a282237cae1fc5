#pragma once

// Driving modal windows from a test or a tool, without sleeping: the action runs on the next
// window that opens modally, from inside that window's own event loop, once it is shown.
//
//   VqOnNextModal([](QWidget* AWindow) { VqClickButton(AWindow, "btCancel"); });
//   dialogs.AskInputString(nullptr, "Name", value, "x");    // returns when the action closed it
//
// An action may arm the next one before it closes its window (a question that leads to another).

#include <QString>

#include <functional>

class QAbstractButton;
class QWidget;

void VqOnNextModal(std::function<void(QWidget* AWindow)> AAction);

// A button of the window by object name, else by its text (message boxes name none); null if none.
QAbstractButton* VqFindButton(QWidget* AWindow, const QString& ANameOrText);
// Clicks it; false when there is no such button.
bool VqClickButton(QWidget* AWindow, const QString& ANameOrText);
// One key press and release on the window's focus widget (or the window).
void VqPressKey(QWidget* AWindow, int AKey);

#pragma once

// TfProgressDialog: the window that shows the progress of long work run on the user-interface
// thread (preference changes, the tag editor, bookmark import, backups, the library tools).
// Frameless, on top, centred on the screen: a line of text over a bar.
//
//   progress.Start(0, notes.size(), "Copying file %d on %d...");
//   for (...) { ...; progress.CounterCallback(); }   // "Copying file 3 on 10..."
//   progress.Stop();
//
// While it is shown it is application-modal, and Update lets only the repaints and timers run,
// never the user's input: the caller's loop often holds a transaction open, and a click must not
// start a second operation in the middle of it.

#include <QDialog>

class QLabel;
class QProgressBar;

class TfProgressDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize WindowSize{629, 164};

    explicit TfProgressDialog(QWidget* AParent = nullptr);
    ~TfProgressDialog() override;

    // Keeps the text, sets the range, shows the window (without a loop of its own) at AMin.
    void Start(int AMin, int AMax, const QString& AText);
    // Keeps the text and shows it as given (callers translate); moves the bar; repaints.
    void Update(int APosition, const QString& AText);
    // One more item done: the kept text, translated and formatted with the new position and the
    // maximum. A translation whose placeholders do not fit falls back to the English text.
    void CounterCallback();
    void Stop();

    QLabel* Label() const { return FLabel; }
    QProgressBar* Bar() const { return FBar; }
    const QString& Text() const { return FText; }

private:
    void Pump();

    QLabel* FLabel;
    QProgressBar* FBar;
    QString FText;
};

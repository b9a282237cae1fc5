#pragma once

// How every view asks the user something and reports to the user: confirmations, errors,
// information, a line of text, a choice from a list, a file name to save to. The program's
// service is TfDialogVM (installed at start-up, reachable as VqDialogs()); views take an
// IvqDialogService in their constructor so tests pass a scripted one.
//
// Every text goes through the translation function; "¤" in a text is a line break.
//
// The questions are modal: they run a nested event loop, in which the message pump keeps
// delivering background results, timers fire and other views may change or delete objects. So,
// for every caller: capture the keys of what you act on before asking, look the objects up again
// by key afterwards, and skip what was deleted meanwhile. Never keep a raw pointer or an iterator
// across a question.

#include "core/LocaleMgr.h"
#include "persistence/DataObjectDO.h"

#include <QString>

#include <exception>
#include <vector>

class QWidget;

class IvqDialogService {
public:
    virtual ~IvqDialogService() = default;

    // Yes or No; true only for Yes (Esc or closing the box is No). The format is translated, then
    // formatted with the arguments ("Delete %s ?", name).
    template <class... A>
    bool AskConfirm(const QString& AFormat, const A&... AArgs) {
        return Confirm(AFormat, t(AFormat, AArgs...));
    }
    // An error box with the exception's text, each of its lines translated on its own.
    virtual void ShowException(const std::exception& AError) = 0;
    // An information pop-up with a "Close" button over the container (see FindBestParent).
    virtual void ShowInfo(QWidget* AContainer, const QString& AText) = 0;
    // A warning box; the raw text when it cannot be translated.
    virtual void ShowInfoSys(const QString& AText) = 0;
    // A line of text: the hint above an edit box that holds ADefault, all selected. True when
    // validated; AValue is then the text typed, else empty.
    virtual bool AskInputString(QWidget* AContainer, const QString& AHint, QString& AValue,
                                const QString& ADefault) = 0;
    // One object of the list, by its display name; null when cancelled or nothing was selected.
    virtual TvqDataObjectPtr SelectFromList(QWidget* AContainer,
                                            const std::vector<TvqDataObjectPtr>& AItems) = 0;
    // A file name to save to (a result list's "Save as"); empty when cancelled.
    virtual QString AskSaveFileName(QWidget* AContainer, const QString& ACaption, const QString& ADefaultName,
                                    const QString& AFilter) = 0;
    // Where a pop-up goes: null means the main window's content area; a window that has a child
    // named "Container" means that child; anything else itself.
    virtual QWidget* FindBestParent(QWidget* AComponent) = 0;

protected:
    // AFormat is the untranslated question (scripts recognise it), AText what is shown.
    virtual bool Confirm(const QString& AFormat, const QString& AText) = 0;
};

// The process's dialog service; raises when none is installed.
IvqDialogService& VqDialogs();
// Installs the process's dialog service (null to remove it); returns the previous one.
IvqDialogService* VqSetDialogs(IvqDialogService* AService);

// The lines of an error text ("¤" or line breaks between them), each translated, joined by line
// breaks.
QString VqTranslateLines(const QString& AText);

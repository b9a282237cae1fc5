#pragma once

// The search view of the main window and the note selector, made from the program's services.

#include "ui/DocSelect.h"

class TSuperCT;
class TfMainTabs;

// What a search view needs, from the started program (the managers, the search service, the web
// engine, the preferences). A member is null while its service or manager is missing.
TDocSelectContext VqSearchViewContext(TSuperCT& ASuper);

// View 1 of the main window; nothing without a tag manager or a search service.
void VqInstallSearchView(TSuperCT& ASuper, TfMainTabs& AMain);

// The note selector over the program's services (for the views that choose a note).
TNote::Ptr VqSelectNote(TSuperCT& ASuper, TTag* ATag, const QString& ADefaultQuery,
                        const QString& AFixedQuery, QWidget* AParent = nullptr);

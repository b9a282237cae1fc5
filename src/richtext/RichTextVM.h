#pragma once

#include "core/Prefs.h"

#include <QList>
#include <QString>

#include <mutex>
#include <vector>

class TvqRichText;
class TvqRTPara;

// The editor presets: the paragraph styles "H1", "H2", "N0", "N1", "C1" built from the
// preferences "Editor.Font.1" .. "Editor.Highlight.5", plus the fixed "H0". One instance for the
// application; the note applies the presets to every document it builds, before the body is read,
// so the presets win over the copies of these styles stored in bodies.
class TRichTextVM {
public:
    explicit TRichTextVM(const IPrefReader* APrefs = nullptr) : FPrefs(APrefs) {}

    void SetPrefReader(const IPrefReader* APrefs) { FPrefs = APrefs; }

    // Editors get the new presets when the preferences change. A document is registered once.
    void RegisterEditor(TvqRichText* ADocument);
    void UnregisterEditor(TvqRichText* ADocument);

    // Refreshes the presets of the given documents (every registered one when ADocuments is null).
    // A failure on one document does not stop the others.
    void RefreshDefaultFontsFromPrefs(const QList<TvqRichText*>* ADocuments = nullptr);
    // Updates the preset styles of one document in place, or adds the missing ones. Every other
    // style is kept, so bodies and undo snapshots never name a missing style.
    void RefreshDefaultFontsForEditor(TvqRichText* ADocument) const;

    // The paragraphs AFirst..ALast (-1: from the start / to the end) whose style is AStyleName.
    // The paragraphs stay the document's.
    static QList<TvqRTPara*> ExtractParasByStyle(const TvqRichText& ADocument, const QString& AStyleName,
                                                 int AFirst = -1, int ALast = -1);

private:
    const IPrefReader* FPrefs;
    std::vector<TvqRichText*> FEditors;
    mutable std::mutex FLock;
};

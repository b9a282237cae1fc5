#pragma once

// Applying the parser service's results to the library, on the user-interface thread, without
// any window: the main window's handlers and vqnotes-cli call the same code.
//
// A parse result becomes typed paragraphs of the note's current body: per metadata name a role
// heading ("H0") and a paragraph whose content type is the tag of that name under "_Content";
// the three index buckets keep the text in invisible metas the indexer reads. The user's own
// Title and Comments are kept, the read-only paragraphs rewritten.
//
//   TParserApplier applier(noteMgr);
//   applier.ApplyParseResult(*dynamic_cast<TParseResultMessage*>(AResult));

#include "acquisition/FileParserSvc.h"
#include "richtext/RTTypes.h"

#include <QString>

#include <cstdint>

class TBaseCT2;
class TCheckUpdatedResult;
class TNoteMgr;
class TParseResultMessage;
class TTag;
class TTagMgr;
class TvqRichText;
class TvqRTPara;

enum TParseApplyStatus : int {
    pasApplied = 0,
    pasDropped = 1, // the note is gone, rolled back or has another address now
    pasFailed = 2,  // the file could not be read or the change could not be saved
};

class TParserApplier {
public:
    explicit TParserApplier(TNoteMgr& ANotes) : FNotes(ANotes) {}
    // A manager spanning the others (the global manager): no save while it is in a transaction.
    void SetGlobalMgr(TBaseCT2* AGlobal) { FGlobal = AGlobal; }

    // Rebuilds the note's body from the result, applies it, saves (when no transaction is open)
    // and queues the note for the indexer. Never raises: a failure is rolled back.
    TParseApplyStatus ApplyParseResult(TParseResultMessage& AResult, QString* AError = nullptr);
    // Marks the note's source as gone or changed; false when the note no longer exists.
    bool ApplyCheckResult(const TCheckUpdatedResult& AResult);

    // Appends a paragraph, read-only, protected and with a locked return; with a tag, its content
    // type and title are the tag's.
    static TvqRTPara* InsertMetaDataInDoc(TvqRichText& ADoc, TTag* ATag, const QString& AText,
                                          const QString& AStyle, TvqParaContentWeight AWeight);
    // The paragraph of the content type named AName, set or appended (with its role heading when
    // AAddHeading); null, the document unchanged, when there is no such content type.
    static TvqRTPara* InjectContentInParaByType(TTagMgr& ATags, TvqRichText& ADoc, const QString& AName,
                                                const QString& AText, const QString& AStyle,
                                                TvqParaContentWeight AWeight, bool AAddHeading,
                                                bool AReadOnly, bool AOverwrite);
    // The metadata and index bucket paragraphs of a parse, injected into ADoc.
    static void InjectParserResult(TTagMgr& ATags, TvqRichText& ADoc, const TFileParserResult& AResult);

    // No transaction of the notes, the tags or the global manager is open: a change may be saved.
    bool MaySave() const;

private:
    void DropDownload(const TParseResultMessage& AResult, const QString& AKeep);

    TNoteMgr& FNotes;
    TBaseCT2* FGlobal = nullptr;
};

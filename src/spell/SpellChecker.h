#pragma once

// Where the note editor and the spell-check service meet. The editor sends the paragraphs that
// need checking and adds words to the user's list; each checked paragraph comes back on the
// user-interface thread as message VqMsgSpellCheckResults of the message pump, with a
// TSpellCheckResults payload that the pump frees after delivery.

#include "core/Object.h"

#include <QString>

#include <cstdint>
#include <vector>

constexpr std::uint8_t VqMsgSpellCheckResults = 1;

// One misspelt word of a checked paragraph. Positions are UTF-16 code units in the checked text.
struct TSpellCheckProposal {
    std::int32_t FromPos = 0;
    std::int32_t Length = 0;
    QString Proposals; // the suggestions joined with ";", in the library's order; may be empty
};

class TSpellCheckResults : public TObject {
public:
    TSpellCheckResults(std::uint64_t ANoteID, std::int32_t AParaNo, QString AText)
        : NoteID(ANoteID), ParaNo(AParaNo), Text(std::move(AText)) {}

    std::uint64_t NoteID;
    std::int32_t ParaNo;
    QString Text; // the text that was checked: a paragraph changed since is not marked
    std::vector<TSpellCheckProposal> ProposalList;
};

class IvqSpellChecker {
public:
    virtual ~IvqSpellChecker() = default;

    // Queues a paragraph for checking with the dictionary at ADictPath (a ".dic" file with its
    // ".aff" beside it). False when nothing was queued: the checker is off, the path is empty,
    // or the queue stayed full.
    virtual bool SpellCheck(std::int32_t AParaNo, const QString& AText, const QString& ADictPath,
                            std::uint64_t ANoteID) = 0;
    // Adds a word to the user's own dictionary, known to every dictionary from then on. Raises
    // EHunspellError (before any dictionary is loaded, for a word the dictionary cannot hold, or
    // when the word list cannot be written).
    virtual void AddToCustomDictionary(const QString& AWord) = 0;
    virtual void SetIsActive(bool AValue) = 0;
    virtual bool IsActive() const = 0;
};

#pragma once

#include "richtext/RTMeta.h"
#include "richtext/RTStylesMgr.h"
#include "richtext/RTTypes.h"
#include "richtext/RTVector.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TvqRichText;
class TvqBinReader;
class TvqBinWriter;

// A character run: one font style flag over [Pos, Pos + Length). A paragraph's runs never overlap
// and are kept in position order, so a run lookup is a binary search and appending runs in order
// (what reading a body does) costs no more than the append.
struct TvqRTRun {
    qint32 Pos = 0;
    qint32 Length = 0;
    TvqFontStyle Flag = fsBold;

    qint32 EndPos() const { return Pos + Length; }
    TvqVector Range() const { return TvqVector::FromPosLen(Pos, Length); }
    bool operator==(const TvqRTRun&) const = default;
};

// A piece of a paragraph's text with the meta that covers it, or none.
struct TvqRTTextChunk {
    QString Text;
    TvqRTMeta* Meta = nullptr;
};

inline constexpr char vqMsgStyleNotFound[] = "Unuable to find a style: ";

// One paragraph: text, one paragraph style, runs and metas. Owned by its document (or standalone
// with no document, e.g. while being built). The text and the spell-check status are guarded by
// the paragraph's own lock so that other threads may read them; everything else belongs to the
// thread that owns the document. Every mutator that changes stored content tells the document
// first, so the change is recorded for undo; a run never restates the paragraph style's own look.
class TvqRTPara {
public:
    explicit TvqRTPara(TvqRichText* ADocument = nullptr);
    TvqRTPara(const TvqRTPara&) = delete;
    TvqRTPara& operator=(const TvqRTPara&) = delete;
    ~TvqRTPara();

    TvqRichText* Document() const { return FDocument; }

    // --- text
    QString GetText() const;
    // Replaces the text; runs and metas are left as they are.
    void SetText(const QString& AText);
    qint32 ParaLength() const { return qint32(FText.size()); }
    bool HasText() const { return FHasText; }
    void InsertText(const QString& AText, qint32 APos);
    void DeleteText(qint32 APos, qint32 ACount);
    float ParaPixelHeight() const;
    int AskParaNo() const;
    // Selects this whole paragraph in its document.
    void SelectAll();

    // --- runs
    const std::vector<TvqRTRun>& Runs() const { return FRuns; }
    int RunCount() const { return int(FRuns.size()); }
    void ApplyFontStyle(TvqFontStyles AStyles, TvqVector ARange);
    // The run with Pos <= APos < EndPos, or null.
    const TvqRTRun* GetAttributedRangeAt(qint32 APos) const;
    // The index of that run, or -1.
    int GetAttributesAt(qint32 APos) const;
    TvqFontStyles GetCurrentStyleAtPos(qint32 APos) const;
    // Cuts run ARunIndex in two at APos when APos lies strictly inside it.
    void SplitAttributeAtPos(int ARunIndex, qint32 APos);
    TvqRTRun CloneAttribute(int ARunIndex) const { return FRuns.at(size_t(ARunIndex)); }
    // Lengthens run ARunIndex to end at AEnd; what other runs held of the added stretch is cut out.
    void ExtendRunTo(int ARunIndex, qint32 AEnd);

    // --- style and properties
    const TvqRTStylePtr& Style() const { return FStyle; }
    QString StyleName() const { return FStyle ? FStyle->StyleName : QString(); }
    void SetStyle(const TvqRTStylePtr& AStyle) { ApplyParaStyle(AStyle); }
    // Takes AStyle (or, when null, the current style again) with its look and its alignment,
    // separator, indent and background. Runs that would restate the new style's look are dropped.
    void ApplyParaStyle(const TvqRTStylePtr& AStyle = nullptr);

    quint64 Attr() const { return FAttr; }
    void SetAttr(quint64 AAttr);
    bool Protect() const { return FAttr & paProtect; }
    bool LockedReturn() const { return FAttr & paLockedReturn; }
    bool LockedStyle() const { return FAttr & paLockedStyle; }
    bool IsReadOnly() const { return FAttr & paReadOnly; }
    bool IsHeading() const { return FAttr & paHeading; }
    bool CheckboxVisible() const { return FAttr & paCheckboxVisible; }
    bool IsChecked() const { return FAttr & paChecked; }
    bool IsHidden() const { return FAttr & paHidden; }
    bool IsGrouped() const { return FAttr & paGrouped; }
    void SetProtect(bool AValue) { SetFlag(paProtect, AValue, true); }
    void SetLockedReturn(bool AValue) { SetFlag(paLockedReturn, AValue, true); }
    void SetLockedStyle(bool AValue) { SetFlag(paLockedStyle, AValue, true); }
    void SetReadOnly(bool AValue) { SetFlag(paReadOnly, AValue, true); }
    void SetIsHidden(bool AValue) { SetFlag(paHidden, AValue, true); }
    void SetIsHeading(bool AValue) { SetFlag(paHeading, AValue, false); }
    void SetIsGrouped(bool AValue) { SetFlag(paGrouped, AValue, false); }
    void SetCheckboxVisible(bool AValue);
    void SetIsChecked(bool AValue);

    TvqParaContentType ParaType() const { return FParaType; }
    quint8 Alignment() const { return FAlign; }
    void SetAlignment(quint8 AAlign);
    TvqParaSeparatorStyle SeparatorStyle() const { return FSeparatorStyle; }
    void SetSeparatorStyle(TvqParaSeparatorStyle AStyle);
    QString BackgroundText() const { return FBackText; }
    void SetBackText(const QString& AText);
    QString ParaTitle() const { return FParaTitle; }
    void SetParaTitle(const QString& ATitle);
    qint32 Indent() const { return FIndent; }
    void SetIndent(qint32 AIndent);
    quint64 ContentType() const { return FContentType; }
    void SetContentType(quint64 AType);
    TvqParaContentWeight IndexWeight() const { return FContentWeight; }
    void SetContentWeight(TvqParaContentWeight AWeight);
    quint64 ExtendedContent() const { return FExtContent; }
    void SetExtContent(quint64 AValue);
    quint16 ExtendedIndex() const { return FExtIndex; }
    void SetExtIndex(quint16 AValue);
    QString ExtendedNote() const { return FExtNote; }
    void SetExtNote(const QString& AValue);
    quint32 BackColor() const { return FBackColor; }
    void SetBackColor(quint32 AColor);
    float SpaceAfter() const { return FSpaceAfter; }
    float VPos() const { return FVPos; }
    void SetVPos(float AVPos) { FVPos = AVPos; }
    float Opacity() const { return FOpacity; }
    bool DisableEvents() const { return FDisableEvents; }
    void SetDisableEvents(bool AValue) { FDisableEvents = AValue; }
    TvqParaSpellCheckStatus GetSpellCheckStatus() const;
    void SetSpellCheckStatus(TvqParaSpellCheckStatus AStatus);

    // --- metas (owned, in insertion order)
    TvqRTMeta* AddMeta(int AType, qint32 APos, qint32 ALength, const QString& AText);
    TvqRTMeta* ApplyMeta(std::unique_ptr<TvqRTMeta> AMeta);
    void DeleteMeta(int AIndex);
    void DeleteMeta(const TvqRTMeta* AMeta);
    void DeleteMetasOfType(TvqRTMetaType AType);
    int MetaCount() const { return int(FMetas.size()); }
    TvqRTMeta* GetMeta(int AIndex) const;
    int IndexOfMeta(const TvqRTMeta* AMeta) const;
    // First meta in list order with FPos <= APos < end.
    TvqRTMeta* GetMetaAtPos(qint32 APos) const;
    QList<TvqRTMeta*> GetMetaAllAtPos(qint32 APos) const;
    // First meta of AType with FPos <= APos <= end (a caret just behind a link is still on it).
    TvqRTMeta* MetaAtPos(qint32 APos, TvqRTMetaType AType) const;
    quint16 GetMetasSignatureAtPos(qint32 APos) const;
    TvqRTMeta* GetMetaAt(const QPointF& APoint) const;
    TvqRTMeta* NextMetaFromPos(qint32 APos, TvqRTMetaType AType) const;
    TvqRTMeta* PreviousMetaFromPos(qint32 APos, TvqRTMetaType AType) const;
    // The text cut into consecutive pieces with the meta (of a type in ATypes; 0 = every type)
    // that covers each; overlapping and empty metas are stepped over.
    QList<TvqRTTextChunk> GetTextMetaChunks(TvqRTMetaTypes ATypes = 0) const;
    void SplitMetaAtPos(int AMetaIndex, qint32 APos);
    std::unique_ptr<TvqRTMeta> CloneMeta(int AMetaIndex) const;
    // Changes a meta's payload; a meta not in the list is ignored.
    void SetMetaText(TvqRTMeta* AMeta, const QString& AText);

    // --- whole-paragraph operations of the editor
    // Appends ASource's text, its runs and copies of its metas moved behind this paragraph's text.
    void AppendFrom(const TvqRTPara& ASource);
    // Takes ASource's text, style, checklist state, runs and copies of its metas.
    void CopyContentFrom(const TvqRTPara& ASource);

    // --- stream
    // Writes the paragraph record of the slice [AFrom, AFrom + ALength).
    void CopyToStream(qint32 AFrom, qint32 ALength, TvqBinWriter& AWriter) const;
    // Reads one paragraph record into this paragraph at APos.
    void InsertFromStream(qint32 APos, TvqBinReader& AReader, int AVersion);
    // The fewest bytes a paragraph record of that version takes.
    static qsizetype MinRecordSize(int AVersion);
    // The whole paragraph as one record of the current version.
    QByteArray Record() const;

    // Reports a change to the document (unless events are off or the document is loading).
    void ReportChange();

private:
    friend class TvqRichText;
    // InsertText of a text known to hold no lone surrogate.
    void InsertWholeText(const QString& AText, qint32 APos);
    // Back to a new paragraph's state, then the record read into it (undo and redo).
    void ResetFromRecord(const QByteArray& ARecord);
    void DropRunsRestatingStyle();
    // The flag of the run that applying AStyles adds, or none.
    std::optional<TvqFontStyle> RunFlagFor(TvqFontStyles AStyles) const;
    void SetFlag(quint64 ABit, bool AValue, bool AReport);
    void UpdateOpacity();
    void UpdateHasText();
    void LayoutChanged();
    void MetaReport(const TvqRTMeta& AMeta);
    void AdjustForInsert(qint32 APos, qint32 ACount);
    void AdjustForDelete(qint32 APos, qint32 ACount);

    quint64 FAttr = 0;
    bool FDisableEvents = false;
    TvqParaContentType FParaType = pctText;
    TvqRichText* FDocument = nullptr;
    QString FText;
    std::vector<TvqRTRun> FRuns;
    std::vector<std::unique_ptr<TvqRTMeta>> FMetas;
    TvqRTStylePtr FStyle;
    float FVPos = 0.0f;
    float FSpaceAfter = 6.0f;
    float FOpacity = 0.8f;
    quint8 FAlign = taLeading;
    TvqParaContentWeight FContentWeight = pcwNormal;
    quint64 FContentType = 0;
    TvqParaSeparatorStyle FSeparatorStyle = pssNone;
    QString FBackText;
    QString FParaTitle;
    bool FHasText = false;
    quint64 FExtContent = 0;
    TvqParaSpellCheckStatus FSpellCheckStatus = pscNeedsSpellCheck;
    qint32 FIndent = 0;
    quint32 FBackColor = 0;
    quint16 FExtIndex = 0;
    QString FExtNote;
    mutable std::mutex FLock;
    // Kept by the document: the index in it, the undo step that saved this paragraph last, and the
    // update generation in which the view was last owed its layout.
    int FIndex = -1;
    quint64 FUndoSerial = 0;
    quint64 FLayoutGen = 0;
};

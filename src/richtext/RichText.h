#pragma once

#include "richtext/RTPara.h"
#include "richtext/RTStylesMgr.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TvqBinReader;

// What a document needs of the screen that shows it. A document built for reading or writing a
// body has none (null); the editor control implements it.
class IvqRTView {
public:
    virtual ~IvqRTView() = default;
    // One paragraph's text, runs or look changed: lay it out again.
    virtual void ParaLayoutChanged(TvqRTPara* APara) = 0;
    // A meta was added or moved: compute its rectangles (TvqRTMeta::FMetric).
    virtual void MetaChanged(TvqRTPara* APara, TvqRTMeta* AMeta) = 0;
    // Lay out the whole document and repaint; a user-visible change restarts the idle watch.
    virtual void RefreshView() = 0;
    // Height in pixels of a paragraph's laid-out text.
    virtual float ParaLayoutHeight(const TvqRTPara* APara) const = 0;
};

inline constexpr char vqBodyStreamFormatName[] = "BrevokNotesStreamFormat";
inline constexpr char vqBodyStreamEndMarker[] = "BrevokNotesStreamEOF";
inline constexpr int vqBodyStreamVersion = 7;
inline constexpr char vqMsgUnknownFileFormat[] = "Unknown file format";
inline constexpr char vqMsgMoreRecentFormat[] =
    "The document was saved with a more recent file format. Please use a more recent version of the "
    "software to open the document.";

// A rich-text document: an ordered list of paragraphs and the styles they use. Has no thread
// affinity: a document belongs to the thread that builds or reads it. GetPara and the paragraph's
// GetText and spell-check status are safe to call from another thread.
class TvqRichText {
public:
    TvqRichText();
    TvqRichText(const TvqRichText&) = delete;
    TvqRichText& operator=(const TvqRichText&) = delete;
    ~TvqRichText();

    IvqRTView* View() const { return FView; }
    void SetView(IvqRTView* AView) { FView = AView; }

    // --- paragraphs
    int ParaCount() const;
    TvqRTPara* GetPara(int AIndex) const;
    int FindParaNo(const TvqRTPara* APara) const;
    QString GetText(int AIndex) const;
    TvqRTStylesMgr& StyleMgr() { return FStyleMgr; }
    const TvqRTStylesMgr& StyleMgr() const { return FStyleMgr; }
    // Inserts a paragraph at AIndex (-1 or past the end appends) with the named style; an unknown
    // name falls back to "N0", then to the fallback style "S".
    TvqRTPara* InsertPara(const QString& AText, const QString& AStyleName, int AIndex = -1);
    // A protected paragraph is left alone.
    void DeletePara(int AIndex);
    void MovePara(TvqRTPara* APara, int ANewIndex);
    // The first paragraph of that content type that is not a role heading.
    TvqRTPara* GetParaByContentType(quint64 AContentType) const;
    void Clear(bool AClearUndo);

    // --- update brackets: no layout, no events, no undo recording inside
    void BeginUpdate();
    void EndUpdate(bool ARefresh);
    bool IsUpdating() const { return FUpdating; }
    bool IsLoading() const { return FLoading; }
    void Refresh();

    // --- statistics
    int CountChars() const;
    int CountPara() const;
    int CountWords() const;
    static int WordsCount(const QString& AText);

    // --- document settings (stored, no effect on layout)
    quint64 Attr() const { return FAttr; }
    void SetAttr(quint64 AAttr) { FAttr = AAttr; }
    bool ColumnLayout() const { return FColumnLayout; }
    void SetColumnLayout(bool AValue) { FColumnLayout = AValue; }
    qint32 ColumnWidth() const { return FColumnWidth; }
    void SetColumnWidth(qint32 AValue) { FColumnWidth = AValue; }
    qint32 ColumnFontSize() const { return FColumnFontSize; }
    void SetColumnFontSize(qint32 AValue) { FColumnFontSize = AValue; }
    const TvqRTFont& DefaultFont() const { return FDefaultFont; }
    quint32 DefaultFontColor() const { return FDefaultFontColor; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool ContentUpdated() const { return FContentUpdated; }
    void SetContentUpdated(bool AValue);

    int CurParaIdx() const { return FCurParaIdx; }
    void SetCurParaIdx(int AIndex) { FCurParaIdx = AIndex; }
    qint32 CaretPos() const { return FCaretPos; }
    void SetCaretPos(qint32 APos) { FCaretPos = APos; }

    // --- body stream
    // Appends the whole document in the current format.
    void SaveToStream(QByteArray& AStream) const;
    QByteArray SaveToBytes() const;
    // Appends a stream holding paragraphs AFirstPara..ALastPara, the first cut to start at
    // AFirstIndex and the last to end at ALastIndex.
    void SaveToStreamAtPos(QByteArray& AStream, int AFirstPara, qint32 AFirstIndex, int ALastPara,
                           qint32 ALastIndex) const;
    // Replaces the content with the stream's. With ARefresh false the update bracket is left open,
    // so a document read for non-visual use stays silent. Raises EvqError on bad input; the
    // paragraphs read so far stay.
    void LoadFromStream(const QByteArray& AStream, bool ARefresh, bool AClearUndo);
    void LoadFromStream(TvqBinReader& AReader, bool ARefresh, bool AClearUndo);

    // Undo history hook; the editing layer keeps the history.
    void UndoClear() {}

    // --- events (the document is the sender)
    std::function<void(TvqRichText*, int)> OnParaCreated;
    std::function<void(TvqRichText*, TvqRTPara*)> OnParaDeleted;

private:
    friend class TvqRTPara;
    void ParaChanged(TvqRTPara* APara);
    void ParaLayoutChanged(TvqRTPara* APara);
    void TextInserted(TvqRTPara* APara, qint32 ACount);
    void WriteHeader(class TvqBinWriter& AWriter) const;
    void WriteFooter(class TvqBinWriter& AWriter) const;

    std::vector<std::unique_ptr<TvqRTPara>> FParas;
    mutable std::mutex FLock; // guards FParas against readers on other threads
    TvqRTStylesMgr FStyleMgr;
    IvqRTView* FView = nullptr;
    quint64 FAttr = 0;
    bool FColumnLayout = false;
    qint32 FColumnWidth = 200;
    qint32 FColumnFontSize = 18;
    TvqRTFont FDefaultFont{vqDefaultFontFamily, vqDefaultFontSize, 0};
    quint32 FDefaultFontColor = vqDefaultFontColor;
    int FCurParaIdx = -1;
    qint32 FCaretPos = 0;
    bool FLoading = false;
    bool FContentUpdated = false;
    bool FUpdating = false;
    int FUpdateLevel = 0;
    bool FReadOnly = false;
};

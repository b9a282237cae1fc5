#include "richtext/RichText.h"

#include "core/Exception.h"
#include "richtext/RTBinStream.h"

#include <algorithm>

TvqRichText::TvqRichText() {
    TvqRTStylePtr s = FStyleMgr.CreateStyle(QStringLiteral("S"));
    s->Font = FDefaultFont;
    s->Color = FDefaultFontColor;
    s->Align = taLeading;
    s->Separator = pssNone;
    s->Indent = 0;
    s->BackColor = 0xFFFFFFFFu;
}

TvqRichText::~TvqRichText() = default;

// ---------------------------------------------------------------- paragraphs

int TvqRichText::ParaCount() const {
    std::lock_guard lock(FLock);
    return int(FParas.size());
}

TvqRTPara* TvqRichText::GetPara(int AIndex) const {
    std::lock_guard lock(FLock);
    return AIndex >= 0 && AIndex < int(FParas.size()) ? FParas[size_t(AIndex)].get() : nullptr;
}

int TvqRichText::FindParaNo(const TvqRTPara* APara) const {
    std::lock_guard lock(FLock);
    for (size_t i = 0; i < FParas.size(); ++i)
        if (FParas[i].get() == APara)
            return int(i);
    return -1;
}

QString TvqRichText::GetText(int AIndex) const {
    const TvqRTPara* p = GetPara(AIndex);
    return p ? p->GetText() : QString();
}

TvqRTPara* TvqRichText::InsertPara(const QString& AText, const QString& AStyleName, int AIndex) {
    auto para = std::make_unique<TvqRTPara>(this);
    TvqRTPara* p = para.get();
    TvqRTStylePtr style = FStyleMgr.StyleByName(AStyleName);
    if (!style)
        style = FStyleMgr.StyleByName(QStringLiteral("N0"));
    if (!style)
        style = FStyleMgr.StyleByName(QStringLiteral("S"));
    int index;
    {
        std::lock_guard lock(FLock);
        index = AIndex < 0 || AIndex > int(FParas.size()) ? int(FParas.size()) : AIndex;
        FParas.insert(FParas.begin() + index, std::move(para));
        if (index > 0) {
            const TvqRTPara* prev = FParas[size_t(index - 1)].get();
            p->SetVPos(prev->VPos() + prev->ParaPixelHeight());
        }
    }
    FCurParaIdx = index;
    // Taking the style and the text of a paragraph that is not in the view yet reports nothing.
    p->SetDisableEvents(true);
    p->ApplyParaStyle(style);
    p->SetText(AText);
    p->SetDisableEvents(false);
    FCaretPos = p->ParaLength();
    if (!FLoading && OnParaCreated)
        OnParaCreated(this, index);
    SetContentUpdated(true);
    Refresh();
    return p;
}

void TvqRichText::DeletePara(int AIndex) {
    TvqRTPara* p = GetPara(AIndex);
    if (!p || p->Protect())
        return;
    if (OnParaDeleted)
        OnParaDeleted(this, p);
    {
        std::lock_guard lock(FLock);
        FParas.erase(FParas.begin() + AIndex);
    }
    SetContentUpdated(true);
    const int count = ParaCount();
    if (FCurParaIdx == AIndex)
        FCurParaIdx = AIndex < count ? AIndex : count - 1;
    else if (AIndex < FCurParaIdx)
        --FCurParaIdx;
    Refresh();
}

void TvqRichText::MovePara(TvqRTPara* APara, int ANewIndex) {
    {
        std::lock_guard lock(FLock);
        auto it = std::find_if(FParas.begin(), FParas.end(), [&](const auto& p) { return p.get() == APara; });
        if (it == FParas.end())
            return;
        std::unique_ptr<TvqRTPara> owned = std::move(*it);
        FParas.erase(it);
        const int index = std::clamp(ANewIndex, 0, int(FParas.size()));
        FParas.insert(FParas.begin() + index, std::move(owned));
    }
    SetContentUpdated(true);
    Refresh();
}

TvqRTPara* TvqRichText::GetParaByContentType(quint64 AContentType) const {
    std::lock_guard lock(FLock);
    for (const auto& p : FParas)
        if (p->ContentType() == AContentType && !p->IsHeading())
            return p.get();
    return nullptr;
}

void TvqRichText::Clear(bool AClearUndo) {
    std::vector<std::unique_ptr<TvqRTPara>> old;
    {
        std::lock_guard lock(FLock);
        old.swap(FParas);
    }
    old.clear();
    FCurParaIdx = -1;
    FCaretPos = 0;
    FContentUpdated = false;
    if (AClearUndo)
        UndoClear();
    Refresh();
}

// ---------------------------------------------------------------- updates and changes

void TvqRichText::BeginUpdate() {
    ++FUpdateLevel;
    FUpdating = true;
}

void TvqRichText::EndUpdate(bool ARefresh) {
    if (FUpdateLevel > 0)
        --FUpdateLevel;
    if (FUpdateLevel == 0) {
        FUpdating = false;
        if (ARefresh)
            Refresh();
    }
}

void TvqRichText::Refresh() {
    if (FView && !FUpdating && !FLoading)
        FView->RefreshView();
}

void TvqRichText::SetContentUpdated(bool AValue) {
    if (!FLoading)
        FContentUpdated = AValue;
}

void TvqRichText::ParaChanged(TvqRTPara* APara) {
    if (FLoading)
        return;
    FContentUpdated = true;
    APara->SetSpellCheckStatus(pscUpdating);
    if (FView && !FUpdating)
        FView->ParaLayoutChanged(APara);
}

void TvqRichText::ParaLayoutChanged(TvqRTPara* APara) {
    if (FView && !FUpdating && !FLoading)
        FView->ParaLayoutChanged(APara);
}

void TvqRichText::TextInserted(TvqRTPara* APara, qint32 ACount) {
    if (FCurParaIdx >= 0 && GetPara(FCurParaIdx) == APara)
        FCaretPos += ACount;
}

// ---------------------------------------------------------------- statistics

int TvqRichText::CountChars() const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& p : FParas)
        n += p->ParaLength();
    return n;
}

int TvqRichText::CountPara() const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& p : FParas)
        if (!p->GetText().trimmed().isEmpty())
            ++n;
    return n;
}

int TvqRichText::CountWords() const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& p : FParas)
        n += WordsCount(p->GetText());
    return n;
}

int TvqRichText::WordsCount(const QString& AText) {
    int n = 0;
    bool inWord = false;
    for (QChar c : AText) {
        const bool w = c.isLetterOrNumber() || c.isSurrogate();
        if (w && !inWord)
            ++n;
        inWord = w;
    }
    return n;
}

// ---------------------------------------------------------------- body stream

void TvqRichText::WriteHeader(TvqBinWriter& W) const {
    W.WriteUtf8(vqBodyStreamFormatName, qsizetype(sizeof(vqBodyStreamFormatName) - 1));
    W.WriteByte(vqBodyStreamVersion);
    W.WriteInt32(0);
    W.WriteUInt64(FAttr);
    FStyleMgr.SaveToStream(W);
    W.WriteBool(FColumnLayout);
    W.WriteInt32(FColumnWidth);
    W.WriteInt32(FColumnFontSize);
}

void TvqRichText::WriteFooter(TvqBinWriter& W) const {
    W.WriteUtf8(vqBodyStreamEndMarker, qsizetype(sizeof(vqBodyStreamEndMarker) - 1));
}

void TvqRichText::SaveToStream(QByteArray& AStream) const {
    TvqBinWriter w(AStream);
    std::lock_guard lock(FLock);
    WriteHeader(w);
    w.WriteInt32(qint32(FParas.size()));
    for (const auto& p : FParas)
        p->CopyToStream(0, p->ParaLength(), w);
    WriteFooter(w);
}

QByteArray TvqRichText::SaveToBytes() const {
    QByteArray out;
    SaveToStream(out);
    return out;
}

void TvqRichText::SaveToStreamAtPos(QByteArray& AStream, int AFirstPara, qint32 AFirstIndex, int ALastPara,
                                    qint32 ALastIndex) const {
    TvqBinWriter w(AStream);
    std::lock_guard lock(FLock);
    const int first = std::max(AFirstPara, 0);
    const int last = std::min(ALastPara, int(FParas.size()) - 1);
    WriteHeader(w);
    w.WriteInt32(std::max(last - first + 1, 0));
    for (int i = first; i <= last; ++i) {
        const TvqRTPara* p = FParas[size_t(i)].get();
        const qint32 from = i == AFirstPara ? std::clamp(AFirstIndex, 0, p->ParaLength()) : 0;
        const qint32 to = i == ALastPara ? std::clamp(ALastIndex, from, p->ParaLength()) : p->ParaLength();
        p->CopyToStream(from, to - from, w);
    }
    WriteFooter(w);
}

void TvqRichText::LoadFromStream(const QByteArray& AStream, bool ARefresh, bool AClearUndo) {
    TvqBinReader r(AStream);
    LoadFromStream(r, ARefresh, AClearUndo);
}

void TvqRichText::LoadFromStream(TvqBinReader& R, bool ARefresh, bool AClearUndo) {
    if (R.AtEnd())
        return;
    FLoading = true;
    BeginUpdate();
    try {
        QString name;
        try {
            name = R.ReadString();
        } catch (const EvqError&) {
            name.clear(); // too short to hold the name: not a body
        }
        if (name != QLatin1String(vqBodyStreamFormatName))
            throw EvqError(vqMsgUnknownFileFormat);
        const int version = R.ReadByte();
        if (version > vqBodyStreamVersion)
            throw EvqError(vqMsgMoreRecentFormat);
        if (version < 1)
            throw EvqError(vqMsgUnknownFileFormat);
        const qint32 reserved = R.ReadInt32();
        if (reserved > 0)
            R.Skip(reserved);
        const quint64 attr = R.ReadUInt64();
        FAttr = attr;
        Clear(AClearUndo);

        FStyleMgr.LoadFromStream(R, false, version);
        if (version >= 3) {
            FColumnLayout = R.ReadBool();
            FColumnWidth = R.ReadInt32();
            FColumnFontSize = R.ReadInt32();
        }
        const qint32 count = R.ReadCount(TvqRTPara::MinRecordSize(version));
        {
            std::lock_guard lock(FLock);
            FParas.reserve(size_t(count));
        }
        for (qint32 i = 0; i < count; ++i) {
            TvqRTPara* p = InsertPara(QString(), QStringLiteral("N0"));
            p->InsertFromStream(0, R, version);
        }
        if (R.ReadString() != QLatin1String(vqBodyStreamEndMarker))
            throw EvqError(vqMsgUnexpectedEof);
    } catch (...) {
        FLoading = false;
        FContentUpdated = false;
        if (ARefresh)
            EndUpdate(true);
        throw;
    }
    FLoading = false;
    FContentUpdated = false;
    if (ARefresh) {
        EndUpdate(true);
        FCurParaIdx = ParaCount() > 0 ? 0 : -1;
        FCaretPos = 0;
        Refresh();
    }
}

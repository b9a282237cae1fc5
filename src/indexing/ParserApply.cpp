/*
 * Turns a parser service result into a note's new body and saves it. ApplyParseResult first drops
 * results whose note is gone or now has another address, then places the downloaded file in the
 * note's current library folder and records that with the note manager's file transaction. It then
 * rebuilds the note's rich text, and InjectParserResult adds the metadata and bucket paragraphs
 * through InjectContentInParaByType and InsertMetaDataInDoc. A transaction of its own is opened
 * and committed only when MaySave finds none already open; otherwise the change joins the caller's
 * transaction. DropDownload removes a copy this job made when its result is not used.
 */
#include "indexing/ParserApply.h"

#include "indexing/ParserSvc.h"

#include "acquisition/FileSystemDownloadSvc.h"
#include "acquisition/UrlUtils.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "model/NoteCT.h"
#include "model/NoteDO.h"
#include "model/ResourceSvc.h"
#include "model/TagCT.h"
#include "model/TagDO.h"
#include "richtext/RTPara.h"
#include "richtext/RichText.h"

#include <QFileInfo>

#include <optional>

namespace {

// Paragraph styles: role headings, the Title paragraph, and every other metadata and bucket
// paragraph.
const QString styleRole = QStringLiteral("H0");
const QString styleTitle = QStringLiteral("H1");
const QString styleNormal = QStringLiteral("N0");

// Any weight without its own case, including a missing one, maps to normal.
TvqParaContentWeight WeightOf(TMetaInfoWeight AWeight) {
    switch (AWeight) {
    case miwImportant:
        return pcwImportant;
    case miwCritical:
        return pcwCritical;
    case miwDoNotIndex:
        return pcwDoNotIndex;
    default:
        return pcwNormal;
    }
}

// An empty path counts as no file without asking the file ops, and directories are excluded so
// only files get removed or compared.
bool IsFileAt(IFileOps& AOps, const QString& APath) {
    return !APath.isEmpty() && AOps.Exists(APath) && !AOps.IsDir(APath);
}

} // namespace

TvqRTPara* TParserApplier::InsertMetaDataInDoc(TvqRichText& ADoc, TTag* ATag, const QString& AText,
                                               const QString& AStyle, TvqParaContentWeight AWeight) {
    // The update object lives until return, so the insertion and every flag change below happen
    // under it.
    TvqRTUpdate update(ADoc);
    TvqRTPara* para = ADoc.InsertPara(AText, AStyle, -1);
    para->SetContentWeight(AWeight);
    para->SetReadOnly(true);
    para->SetProtect(true);
    para->SetLockedReturn(true);
    if (ATag) {
        para->SetContentType(ATag->Key());
        para->SetParaTitle(ATag->DisplayName());
    }
    return para;
}

TvqRTPara* TParserApplier::InjectContentInParaByType(TTagMgr& ATags, TvqRichText& ADoc, const QString& AName,
                                                     const QString& AText, const QString& AStyle,
                                                     TvqParaContentWeight AWeight, bool AAddHeading,
                                                     bool AReadOnly, bool AOverwrite) {
    // A missing or deleted tag leaves the document as it was, and the null result makes callers
    // skip the paragraph.
    TTag::Ptr tag = ATags.TagContentOf(AName);
    if (!tag || tag->IsDeleted())
        return nullptr;
    // A paragraph of this content type is reused, so parsing again adds neither a second paragraph
    // nor a second heading.
    if (TvqRTPara* para = ADoc.GetParaByContentType(tag->Key())) {
        // What the user typed into an editable paragraph (a title, comments) stays.
        if (!AOverwrite && !para->GetText().isEmpty())
            return para;
        para->SetText(AText);
        para->SetReadOnly(AReadOnly);
        return para;
    }
    if (AAddHeading) {
        // The label is padded with a space on each side and the heading meta spans the whole text:
        // a label of 6 characters gives 8 characters and a meta from 0 to 8.
        const QString text = QLatin1Char(' ') + tag->CommentOrLabel() + QLatin1Char(' ');
        // The heading has no tag and weight pcwDoNotIndex, so the indexer skips it.
        TvqRTPara* heading = InsertMetaDataInDoc(ADoc, nullptr, text, styleRole, pcwDoNotIndex);
        heading->SetIsHeading(true);
        heading->AddMeta(smtParaHeading, 0, qint32(text.size()), QStringLiteral(" "));
    }
    TvqRTPara* para = InsertMetaDataInDoc(ADoc, tag.get(), AText, AStyle, AWeight);
    para->SetReadOnly(AReadOnly);
    return para;
}

void TParserApplier::InjectParserResult(TTagMgr& ATags, TvqRichText& ADoc, const TFileParserResult& AResult) {
    // Each line is "name=value"; "Author=X" gives name Author and value X, while a line without
    // '=' is all name with an empty value. The weight comes from MetaWeights at the same index and
    // is normal past its end.
    for (qsizetype i = 0; i < AResult.MetaInfos.size(); ++i) {
        const QString& line = AResult.MetaInfos[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        const TvqParaContentWeight weight = std::size_t(i) < AResult.MetaWeights.size()
                                                ? WeightOf(AResult.MetaWeights[std::size_t(i)])
                                                : pcwNormal;
        // Title stays editable and is not overwritten once it has text; an empty editable Comments
        // paragraph is also ensured beside it.
        if (name == QLatin1String("Title")) {
            InjectContentInParaByType(ATags, ADoc, name, value, styleTitle, weight, true, false, false);
            InjectContentInParaByType(ATags, ADoc, QStringLiteral("Comments"), QString(), styleNormal,
                                      pcwNormal, true, false, false);
        } else {
            // All other metadata is read-only and rewritten on every parse.
            InjectContentInParaByType(ATags, ADoc, name, value, styleNormal, weight, true, true, true);
        }
    }
    // Text refers to the result's own strings, which outlive this local table.
    const struct {
        const char* Name;
        TvqParaContentWeight Weight;
        const QString& Text;
    } buckets[] = {
        {"IndexBucketNormal", pcwNormal, AResult.ContentRegular},
        {"IndexBucketImportant", pcwImportant, AResult.ContentImportant},
        {"IndexBucketCritical", pcwCritical, AResult.ContentCritical},
    };
    // A bucket whose content-type tag is missing or deleted is skipped.
    for (const auto& b : buckets) {
        TvqRTPara* para = InjectContentInParaByType(ATags, ADoc, QLatin1String(b.Name), QStringLiteral("..."),
                                                    styleNormal, b.Weight, true, true, true);
        if (!para)
            continue;
        // The bucket shows "..."; the indexer reads the text kept in its invisible meta.
        para->DeleteMetasOfType(smtInvisible);
        para->AddMeta(smtInvisible, 0, 1, b.Text);
    }
}

bool TParserApplier::MaySave() const {
    return !FNotes.InTransaction() && !FNotes.TagMgr().InTransaction() &&
           !(FGlobal && FGlobal->InTransaction());
}

void TParserApplier::DropDownload(const TParseResultMessage& AResult, const QString& AKeep) {
    const QString& path = AResult.DownloadPath;
    // Only a copy this job made goes: never the file the note pointed at.
    if (path.isEmpty() || path == AResult.PreviousPath || path == AKeep)
        return;
    IFileOps& ops = FNotes.TagMgr().FileOps();
    if (IsFileAt(ops, path))
        ops.RemoveFile(path);
}

TParseApplyStatus TParserApplier::ApplyParseResult(TParseResultMessage& AResult, QString* AError) {
    TNote::Ptr note = FNotes.Note(AResult.NoteID);
    // A different address means the note was repointed while the download ran; the note's current
    // file is kept if the note still exists.
    if (!note || note->IsDeleted() || note->LinkInitialUrl() != AResult.Address) {
        DropDownload(AResult, note && !note->IsDeleted() ? note->LibraryFilePath() : QString());
        return pasDropped;
    }
    // A failed parse saves nothing, and the downloaded copy is removed.
    if (!AResult.ParserResult || !AResult.ParserResult->ErrorMessage.isEmpty()) {
        if (AError)
            *AError =
                AResult.ParserResult ? AResult.ParserResult->ErrorMessage : QStringLiteral("No parse result");
        DropDownload(AResult, note->LibraryFilePath());
        return pasFailed;
    }
    // With a transaction already open elsewhere, no transaction is made here and committing is
    // left to its owner.
    std::optional<TvqCTTransaction> txn;
    if (MaySave())
        txn.emplace(FNotes);
    try {
        IFileOps& ops = FNotes.TagMgr().FileOps();
        QString path = AResult.DownloadPath;
        if (!path.isEmpty()) {
            // Fresh means the download is neither the previous file nor the note's current file,
            // so the file transaction is told of a new copy rather than a move.
            const bool fresh = path != AResult.PreviousPath && path != note->LibraryFilePath();
            // The primary tag may have changed during the download: "kbn:" names a file in the
            // current tag's folder, so the copy goes there (never over another file).
            const QString folder = note->LibraryFolderCheck();
            const QFileInfo info(path);
            if (!folder.isEmpty() && info.absolutePath() != QFileInfo(folder).absoluteFilePath()) {
                const QString dest =
                    folder + QLatin1Char('/') + VqUniqueFileName(folder, info.fileName(), note->Key());
                QString err;
                if (!VqMovePath(ops, path, dest, &err))
                    throw EvqError("The downloaded file could not be moved: " + err.toStdString());
                if (fresh)
                    FNotes.FileTxn().Copied(dest);
                else
                    FNotes.FileTxn().Moved(path, dest);
                path = dest;
            } else if (fresh) {
                FNotes.FileTxn().Copied(path);
            }
        }
        std::unique_ptr<TvqRichText> doc = note->BuildRichText(true);
        InjectParserResult(FNotes.TagMgr(), *doc, *AResult.ParserResult);
        TResourceParseResult r;
        r.Document = std::shared_ptr<TvqRichText>(std::move(doc));
        r.ModIndicator = AResult.ModIndicator;
        r.ModDatetime = AResult.ModDatetime;
        r.DownloadedFilePath = path;
        r.IsFile = AResult.IsFile;
        r.IconCode = AResult.Iconcode;
        r.IconStream = AResult.IconStream;
        r.Metadata = AResult.ParserResult->MetaInfos.join(QLatin1Char('\n'));
        r.IndexCallback = AResult.IndexCallback;
        note->ApplyParserResult(r);
        // Moving a local file into the library: the original goes once the note points at a
        // copy with its very bytes, and only when the change is committed.
        if (note->HasAttrBit(naInternalizedMode) && !path.isEmpty() &&
            note->ResourceOriginLocation() == rpFileSystem) {
            const QString original = TFileSystemDownloadSvc::LocalPath(note->LinkInitialUrl());
            if (original != path && IsFileAt(ops, original) && IsFileAt(ops, path) &&
                ops.SameContent(original, path))
                FNotes.FileTxn().DeleteOnCommit(original);
        }
        if (txn)
            txn->Commit();
    } catch (const std::exception& e) {
        if (AError)
            *AError = QString::fromUtf8(e.what());
        return pasFailed;
    }
    return pasApplied;
}

// Updates only the note's refresh indicators, with the same transaction rule as ApplyParseResult;
// any exception yields false.
bool TParserApplier::ApplyCheckResult(const TCheckUpdatedResult& AResult) {
    TNote::Ptr note = FNotes.Note(AResult.NoteID);
    if (!note || note->IsDeleted())
        return false;
    std::optional<TvqCTTransaction> txn;
    if (MaySave())
        txn.emplace(FNotes);
    try {
        note->UpdateRefreshIndicators(AResult.StatusError, AResult.ModContent);
        if (txn)
            txn->Commit();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

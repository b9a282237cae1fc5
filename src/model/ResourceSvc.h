#pragma once

// What a resource note needs from the services that read and fetch its content, behind small
// interfaces so that the model runs (and is tested) without them:
//   IResourceParser - parse requests (read the content, check whether the source changed);
//   IModelImages    - the dictionary images (icons and thumbnails of notes);
//   IModelThumbnails - pictures made from files (Qt Gui's codecs, which the model does not link).
// TResourceParseResult is what the parser hands back to TNote::ApplyParserResult.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TNote;
class TvqRichText;

// Local files policy ("Pref.Library.LocalFilesPolicy").
enum TNoteFilePolicy : int { nfpOriginal = 0, nfpCopy = 1, nfpMove = 2 };
inline const QString vqPrefLocalFilesPolicy = QStringLiteral("Pref.Library.LocalFilesPolicy");

// Called by the services with the key of the note they worked on.
struct TResourceCallbacks {
    std::function<void(uint64_t ANoteKey)> OnIndexed;
    std::function<void(uint64_t ANoteKey)> OnParsed;
};

class IResourceParser {
public:
    virtual ~IResourceParser() = default;
    // Reads the note's content. AFromAssign is true when the request comes from
    // TNote::AssignResource: the parser must then not assign the resource again, whatever it
    // finds (a file that vanished would otherwise send the request round for ever).
    virtual void RequestParse(TNote& ANote, const TResourceCallbacks& ACallbacks, bool AFromAssign) = 0;
    // Asks whether the source changed; the answer comes back through UpdateRefreshIndicators.
    virtual void RequestCheck(TNote& ANote, const TResourceCallbacks& ACallbacks) = 0;
};

// No parser running: requests are dropped.
class TNoResourceParser : public IResourceParser {
public:
    void RequestParse(TNote&, const TResourceCallbacks&, bool) override {}
    void RequestCheck(TNote&, const TResourceCallbacks&) override {}
};

class IModelImages {
public:
    virtual ~IModelImages() = default;
    // The stored image, or an empty array when there is none (or it is empty).
    virtual QByteArray FindImage(const QString& ACode) = 0;
    // Stores the image under the code and saves it at once.
    virtual void SetImage(const QString& ACode, const QByteArray& AData) = 0;
};

// The program and vqnotes-cli pass the Qt implementation (app/QtPictureScaler.h).
class IModelThumbnails {
public:
    virtual ~IModelThumbnails() = default;
    // The picture of the file scaled to fit ASize x ASize pixels with its proportions kept, as PNG
    // bytes; empty when the file is no picture the codec reads.
    virtual QByteArray ThumbnailPng(const QString& APath, int ASize) = 0;
};

// Images kept in memory (tests, tools).
class TMemModelImages : public IModelImages {
public:
    QByteArray FindImage(const QString& ACode) override { return FImages.value(ACode); }
    void SetImage(const QString& ACode, const QByteArray& AData) override { FImages[ACode] = AData; }

private:
    QHash<QString, QByteArray> FImages;
};

// What the parser produced for a note.
struct TResourceParseResult {
    std::shared_ptr<TvqRichText> Document; // the parsed content; null leaves the body alone
    QString ModIndicator;
    double ModDatetime = 0;     // day count, 0 when unknown
    QString DownloadedFilePath; // where the library copy was saved, empty when none
    bool IsFile = false;        // the content came from a file
    QString IconCode;
    QByteArray IconStream;
    QString Metadata; // name=value lines
    QString ErrorMessage;
    std::function<void(uint64_t ANoteKey)> IndexCallback;
};

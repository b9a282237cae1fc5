// Feeds arbitrary bytes to the web page parser: the charset detection and decoding, the head
// recorder and the metadata, the head alone as the download service reads it, and the body text
// of EPub chapters. Besides crashes, it checks the result's shape and the bound on the text.

#include "acquisition/FileParserHTML.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool ACondition) {
    if (!ACondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray bytes(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    const QString text = TFileParserHTML::DecodeHTML(bytes);
    (void)TFileParserHTML::DeclaredCharset(bytes);

    TFileParserOptions options;
    options.Limits.MaxTextChars = 2048;
    TFileParserHTML page(QStringLiteral("page.html"), options);
    page.SetContentString(text);
    page.ParseContent();
    const TFileParserResult& r = page.ParserResult();
    Require(r.MetaInfos.size() == 4 && r.MetaWeights.size() == 4);
    Require(r.MetaInfos[0].startsWith(QLatin1String("Title=")) && r.MetaInfos[0].size() > 6);
    Require(r.ContentCritical.size() + r.ContentImportant.size() + r.ContentRegular.size() <= 2048);
    Require(r.ErrorMessage.isEmpty());

    TFileParserHTML head(QString(), options);
    head.SetContentString(text);
    head.ParseHeader();
    (void)head.GetTagValue(QStringLiteral("title"));
    (void)head.GetTagForAttributeValue(QStringLiteral("link"), QStringLiteral("rel"), QStringLiteral("href"),
                                       QStringLiteral("icon"));
    Require(head.ParserResult().MetaInfos.isEmpty());

    (void)TFileParserHTML::BodyText(text);
    return 0;
}

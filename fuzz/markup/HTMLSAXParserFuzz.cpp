// Feeds arbitrary text to the markup tokenizer. Besides crashes and reads past the end, it checks
// that the notifications stay in step with the stack of open elements.

#include "markup/HTMLSAXParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool ACondition) {
    if (!ACondition)
        std::abort();
}

// The first byte chooses how the rest becomes text: UTF-8, or raw UTF-16 code units, so that
// unpaired surrogates and every other code unit reach the tokenizer too.
QString TextOf(const uint8_t* AData, size_t ASize) {
    if (ASize == 0)
        return QString();
    if ((AData[0] & 1) == 0)
        return QString::fromUtf8(reinterpret_cast<const char*>(AData + 1), qsizetype(ASize - 1));
    QString text(qsizetype((ASize - 1) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), AData + 1, size_t(text.size()) * 2);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString text = TextOf(AData, ASize);

    TvqHTMLSAXParser parser;
    std::vector<const TvqHSPTagInfo*> open; // the stack as the notifications tell it
    parser.OnContent = [&](TvqHTMLSAXParser& p, const QString& t) {
        Require(!t.isEmpty());
        (void)p.InBlock(false);
        (void)p.InBlock(true);
        (void)p.InTag(p.CurTag());
        (void)p.CurAttributes();
    };
    parser.OnTagOpen = [&](TvqHTMLSAXParser& p, TvqHSPElementType k, TvqHSPTagInfo& e) {
        Require(k == hetTag && p.LastTag() == &e);
        Require(p.FindOpenTag(e.Tag) == &e);
        open.push_back(&e);
    };
    parser.OnTagClose = [&](TvqHTMLSAXParser& p, TvqHSPElementType k, TvqHSPTagInfo& e) {
        Require(k >= hetTag && k <= hetPre);
        auto it = std::find(open.begin(), open.end(), &e);
        if (k != hetTag || it == open.end()) {
            Require(p.LastTag() == &e); // a block or a self-closing tag: pushed just now
            return;
        }
        Require(p.FindOpenTag(e.Tag) == &e);
        open.erase(it, open.end());
    };
    parser.ParseHTML(text);
    Require(open.size() == parser.Tags().size());
    for (size_t i = 0; i < open.size(); ++i)
        Require(open[i] == parser.Tags()[i].get());

    (void)TvqHTMLSAXParser::HTMLDecode(text);

    TvqHTMLSAXParser head;
    head.SetHTMLText(text);
    head.RemoveClipboardHeader();
    head.RemoveBody();
    Require(head.HTMLText().size() <= text.size());
    head.ParseHTML();
    return 0;
}

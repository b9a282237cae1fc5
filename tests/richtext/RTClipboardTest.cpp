// Copy, cut and paste through the clipboard: the format names, the body stream inserted at a place,
// plain text in and out, and a paste that fails leaving the document as it was.

#include "RTClipTestUtil.h"

#include "core/Exception.h"

#include "support/TestUtil.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The key under which the private body format is stored in the in-memory clipboard, so tests can
// read its raw bytes directly.
const QString vqPrivateMime = QStringLiteral("application/x-qt-windows-mime;value=\"Brevok Notes Format\"");

TEST(RTClipboardFormats, NamesMapToMimeTypesAndTextsStopAtTheFirstNul) {
    TvqMemClipboard mem;
    TvqClipboard clip(mem);
    // Plain text maps to the fixed Unicode text ID, while the private name gets a registered ID at
    // or above vqClipFmtFirstRegistered, and asking again returns the same ID.
    EXPECT_EQ(clip.GetClipboardFormatID(QLatin1String(vqClipFmtText)), vqClipFmtUnicodeTextID);
    const quint32 priv = clip.GetClipboardFormatID(QLatin1String(vqClipFmtPrivate));
    EXPECT_GE(priv, vqClipFmtFirstRegistered);
    EXPECT_EQ(clip.GetClipboardFormatID(QLatin1String(vqClipFmtPrivate)), priv) << "remembered";
    EXPECT_NE(clip.GetClipboardFormatID(QLatin1String(vqClipFmtHTML)), priv);
    EXPECT_EQ(clip.MimeType(QLatin1String(vqClipFmtPrivate)), vqPrivateMime);
    EXPECT_EQ(clip.MimeType(QLatin1String(vqClipFmtText)), QStringLiteral("text/plain"));
    EXPECT_EQ(clip.MimeType(QLatin1String(vqClipFmtHTML)), QStringLiteral("text/html"));

    clip.SetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), QByteArray("a\0b", 3));
    EXPECT_EQ(mem.GetData(vqPrivateMime), QByteArray("a\0b", 3)) << "bytes stay bytes";

    // Texts under text/ types travel as UTF-8; under a registered name as NUL-terminated UTF-16.
    clip.SetClipboardAsText(QLatin1String(vqClipFmtText), QStringLiteral("\u00e9t\u00e9"));
    // "été" in UTF-8 is C3 A9, 74, C3 A9: five bytes with no terminator.
    EXPECT_EQ(mem.GetData(QStringLiteral("text/plain")), QByteArray("\xC3\xA9t\xC3\xA9"));
    clip.SetClipboardAsText(QStringLiteral("Custom"), QStringLiteral("h\u00e9"));
    const QString customMime = clip.MimeType(QStringLiteral("Custom"));
    // "hé" as UTF-16LE is 68 00, E9 00, followed by a two-byte 00 00 terminator, for six bytes in
    // all.
    EXPECT_EQ(mem.GetData(customMime), QByteArray("h\0\xE9\0\0\0", 6));
    QString text;
    clip.GetClipboardAsText(QStringLiteral("Custom"), true, text);
    EXPECT_EQ(text, QStringLiteral("h\u00e9"));

    // HTML is read up to the first NUL, so "ab\0cd" gives "ab" and a leading NUL gives an empty
    // string; UTF-16LE bytes with a byte-order mark are recognised and decoded.
    struct TCase {
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        {QByteArray("ab\0cd", 5), QStringLiteral("ab")},
        {QByteArray("\0x", 2), QString()},
        {QStringEncoder(QStringConverter::Utf16LE,
                        QStringConverter::Flag::WriteBom)(QStringLiteral("<b>\u00e9</b>")),
         QStringLiteral("<b>\u00e9</b>")}, // a browser's UTF-16 HTML with its byte-order mark
    };
    for (const TCase& c : cases) {
        mem.SetData(QStringLiteral("text/html"), c.Bytes);
        clip.GetHTMLContent(text);
        EXPECT_EQ(text, c.Text) << c.Bytes.toHex().constData();
    }
    // With the clipboard cleared, an HTML read still succeeds and yields an empty string.
    mem.Clear();
    clip.GetHTMLContent(text);
    EXPECT_TRUE(text.isEmpty()) << "an absent format reads empty";
}

TEST(RTClipboardFormats, RefusesNamesNoClipboardCarriesAndAMissingStream) {
    TvqMemClipboard mem;
    TvqClipboard clip(mem);
    // Each of these names must throw before anything is written: the empty name, a name holding a
    // quote or a line break, and a 300-character name. The unchanged ChangeCount confirms that
    // nothing was written.
    for (const QString& name :
         {QString(), QStringLiteral("a\"b"), QStringLiteral("line\nbreak"), QString(300, 'x')}) {
        const int changes = mem.ChangeCount();
        try {
            clip.SetClipboardAsBinary(name, "x");
            ADD_FAILURE() << name.toStdString();
        } catch (const EvqError& e) {
            EXPECT_STREQ(e.what(), vqMsgUnknownClipboardFormat);
        }
        EXPECT_EQ(mem.ChangeCount(), changes) << "clipboard unchanged";
    }
    try {
        // A null output pointer is refused with its own message instead of being written through.
        clip.GetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), nullptr);
        ADD_FAILURE();
    } catch (const EvqError& e) {
        EXPECT_STREQ(e.what(), vqMsgStreamNotAssigned);
    }
    QByteArray stream("old");
    // The stream starts as "old", which shows that an absent format clears the output and does not
    // leave it untouched.
    clip.GetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), &stream);
    EXPECT_TRUE(stream.isEmpty()) << "emptied when the format is absent";
}

// The stream of paragraphs "A" (H2), "" (N0), "B" (N1) and so on, as a copy of them makes it.
QByteArray Records(std::initializer_list<TVqParaSpec> AParas) {
    // Copies from position 0 of the first paragraph to the end of the last, so the bytes match
    // what a full-range ClipboardCopy would put in the private format.
    auto src = VqEditDoc(AParas);
    const int last = src->ParaCount() - 1;
    QByteArray out;
    src->SaveToStreamAtPos(out, 0, 0, last, src->GetPara(last)->ParaLength());
    return out;
}

TEST(RTClipboardPaste, BodyStreamJoinsHeadAndTailWhereverItLands) {
    // Each case pastes records into "xyz" at Pos. The first record joins the head and the last
    // joins the tail. A joined paragraph keeps the record's style only when the part it joins from
    // the document is empty. For example, "two at start" keeps H2|A, while "two in middle" gives
    // N0|xA and N0|Byz. The caret lands after the last pasted text, so "one in middle" at position
    // 1 leaves it at (0,2).
    const TVqParaSpec a{"H2", "A"}, b{"N1", "B"}, empty{"N0", ""};
    struct TCase {
        const char* Name;
        std::vector<TVqParaSpec> Records;
        bool EmptyNote;
        qint32 Pos; // in "xyz"
        QStringList Paras;
        int CaretPara;
        qint32 CaretPos;
    } cases[] = {
        {"one at start", {a}, false, 0, {"N0|Axyz", "N0|end"}, 0, 1},
        {"one in middle", {a}, false, 1, {"N0|xAyz", "N0|end"}, 0, 2},
        {"one at end", {a}, false, 3, {"N0|xyzA", "N0|end"}, 0, 4},
        {"two at start", {a, b}, false, 0, {"H2|A", "N0|Bxyz", "N0|end"}, 1, 1},
        {"two in middle", {a, b}, false, 1, {"N0|xA", "N0|Byz", "N0|end"}, 1, 1},
        {"two at end", {a, b}, false, 3, {"N0|xyzA", "N1|B", "N0|end"}, 1, 1},
        {"three", {a, a, b}, false, 1, {"N0|xA", "H2|A", "N0|Byz", "N0|end"}, 2, 1},
        {"empty first", {empty, a, b}, false, 1, {"N0|x", "H2|A", "N0|Byz", "N0|end"}, 2, 1},
        {"empty middle", {a, empty, b}, false, 1, {"N0|xA", "N0|", "N0|Byz", "N0|end"}, 2, 1},
        {"empty last", {a, b, empty}, false, 1, {"N0|xA", "N1|B", "N0|yz", "N0|end"}, 2, 0},
        {"empty last at end", {a, empty}, false, 3, {"N0|xyzA", "N0|", "N0|end"}, 1, 0},
        {"into an empty note", {a, b}, true, 0, {"H2|A", "N1|B"}, 1, 1},
        {"one into an empty note", {a}, true, 0, {"H2|A"}, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The empty-note cases use the preset document with its caret left where the preset puts
        // it.
        TVqClipDoc d(c.EmptyNote ? VqNewPresetDoc() : VqEditDoc({{"N0", "xyz"}, {"N0", "end"}}));
        if (!c.EmptyNote) {
            ASSERT_TRUE(d->MoveCaretToCharPos(0, c.Pos));
        }
        auto src = VqEditDoc({});
        for (const TVqParaSpec& s : c.Records)
            src->InsertPara(s.Text, s.Style);
        QByteArray stream;
        src->SaveToStreamAtPos(stream, 0, 0, src->ParaCount() - 1,
                               src->GetPara(src->ParaCount() - 1)->ParaLength());
        d.PutBody(stream);
        // Plain text is also on the clipboard, so the expected lines prove that the body stream
        // wins over it.
        d.PutText(QStringLiteral("not this"));
        const int steps = d->UndoCount();
        // A snapshot for comparing after undo, which must restore the document byte for byte.
        const QByteArray before = d->SaveToBytes();
        ASSERT_TRUE(d->ClipboardPaste());
        EXPECT_EQ(VqParaLines(*d), c.Paras);
        EXPECT_EQ(d->CurParaNo(), c.CaretPara);
        EXPECT_EQ(d->CaretPos(), c.CaretPos);
        EXPECT_TRUE(d->ContentUpdated());
        EXPECT_EQ(d->UndoCount(), steps + 1) << "one step";
        ASSERT_TRUE(d->UndoPerform());
        EXPECT_EQ(d->SaveToBytes(), before);
    }
}

TEST(RTClipboardPaste, ChecklistItemKeepsItsLineBreakAndTick) {
    TVqClipDoc d(VqEditDoc({{"N0", "xyz"}}));
    // The first record ends in a soft break and both records are ticked checklist items.
    d.PutBody(Records(
        {{"N0", "item\r", paCheckboxVisible | paChecked}, {"N0", "next", paCheckboxVisible | paChecked}}));
    ASSERT_TRUE(d->MoveCaretToCharPos(0, 3));
    ASSERT_TRUE(d->ClipboardPaste());
    // The first record merges into "xyz" and takes its N0 style, but its trailing break stays in
    // the text. The second paragraph arrives whole, with its checkbox and tick.
    EXPECT_EQ(VqParaLines(*d), (QStringList{"N0|xyzitem\u00B6", "N0|next"}));
    EXPECT_TRUE(d->GetPara(1)->CheckboxVisible());
    EXPECT_TRUE(d->GetPara(1)->IsChecked());
}

TEST(RTClipboardPaste, CopiedSliceOfALinkLinksExactlyThePastedPart) {
    TVqClipDoc d(VqEditDoc({{"N0", "see link here"}, {"N0", ""}}));
    // The link covers [4,8), which is "link", and bold covers [0,6), which is "see li".
    d->GetPara(0)->AddMeta(smtURL, 4, 4, QStringLiteral("http://x.org/"));
    d->GetPara(0)->ApplyFontStyle(vqFontStyleBit(fsBold), {0, 6});
    // Copying [2,6) cuts the link to its overlap [4,6) and the bold run to [2,6). Both are shifted
    // to start at 0, so the paste into the empty paragraph gives url [2,4) and bold [0,4).
    ASSERT_TRUE(d->SelectRange(0, 2, 0, 6)); // "e li"
    ASSERT_TRUE(d->ClipboardCopy());
    d->CancelSelect();
    ASSERT_TRUE(d->MoveCaretToCharPos(1, 0));
    ASSERT_TRUE(d->ClipboardPaste());
    EXPECT_EQ(d->GetText(1), QStringLiteral("e li"));
    EXPECT_EQ(VqMetaLines(*d), (QStringList{"0:url[4,8)=http://x.org/", "1:url[2,4)=http://x.org/"}));
    EXPECT_EQ(VqRunLines(*d), (QStringList{"0:b[0,6)", "1:b[0,4)"}));
}

TEST(RTClipboardPaste, WholeDocumentCopiedIntoAnEmptyNoteGivesTheSameBody) {
    TVqClipDoc src(VqEditDoc({{"H1", "Title"},
                              {"H2", "Heading"},
                              {"N0", "text with\rbreak", paCheckboxVisible | paChecked},
                              {"C1", ""},
                              {"N1", "comment"}}));
    // A comment meta and an italic run, added so that spans as well as styles and checklist flags
    // must survive the round trip.
    src->GetPara(2)->AddMeta(smtComment, 0, 4, QStringLiteral("c"));
    src->GetPara(4)->ApplyFontStyle(vqFontStyleBit(fsItalic), {1, 3});
    src->SelectAll();
    ASSERT_TRUE(src->ClipboardCopy());

    TVqClipDoc dst;
    // dst reads the clipboard that src wrote to, not its own.
    dst->SetClipboard(&src.Clip);
    ASSERT_TRUE(dst->ClipboardPaste());
    // Pasting a whole-document copy into an empty preset note must give exactly the same saved
    // bytes as the source.
    EXPECT_EQ(dst->SaveToBytes(), src->SaveToBytes());
}

TEST(RTClipboardCommands, CopyCutAndPasteOrder) {
    TVqClipDoc d(VqEditDoc({{"N0", "one", paCheckboxVisible | paChecked}, {"N0", "two", paCheckboxVisible}}));
    // Nothing selected: the clipboard is left as it was.
    d.PutText(QStringLiteral("keep"));
    const int changes = d.Clip.ChangeCount();
    // With no selection, copy and cut both return false and the clipboard's change count stays the
    // same.
    EXPECT_FALSE(d->ClipboardCopy());
    EXPECT_FALSE(d->ClipboardCut());
    EXPECT_EQ(d.Clip.ChangeCount(), changes);

    d->SelectAll();
    ASSERT_TRUE(d->ClipboardCopy());
    // A copy writes three formats. Plain text puts " * " before a checked item and " - " before an
    // unchecked one, with CRLF between paragraphs; HTML renders the items as a list with
    // ballot-box characters.
    EXPECT_EQ(QString::fromUtf8(d.Clip.GetData(QStringLiteral("text/plain"))),
              QStringLiteral(" * one\r\n - two"));
    EXPECT_EQ(QString::fromUtf8(d.Clip.GetData(QStringLiteral("text/html"))),
              QStringLiteral("<ul><li>\u2611 one</li>\n<li>\u2610 two</li>\n</ul>\n"));
    EXPECT_FALSE(d.Clip.GetData(vqPrivateMime).isEmpty());

    // Cut is one step; undo gives the body back.
    const QByteArray before = d->SaveToBytes();
    const int steps = d->UndoCount();
    ASSERT_TRUE(d->ClipboardCut());
    EXPECT_EQ(VqTexts(*d), QStringList{""});
    EXPECT_EQ(d->UndoCount(), steps + 1);
    ASSERT_TRUE(d->UndoPerform());
    EXPECT_EQ(d->SaveToBytes(), before);

    // The body stream first, then HTML, then plain text.
    struct TCase {
        bool Body, Html, Text;
        QString Expect;
    } cases[] = {
        {true, true, true, QStringLiteral("N0|body")},
        {false, true, true, QStringLiteral("N0|html")},
        {false, false, true, QStringLiteral("N0|text")},
    };
    for (const TCase& c : cases) {
        TVqClipDoc t;
        if (c.Body)
            t.PutBody(Records({{"N0", "body"}}));
        if (c.Html)
            t.PutHTML(QStringLiteral("<p>html</p>"));
        if (c.Text)
            t.PutText(QStringLiteral("text"));
        ASSERT_TRUE(t->ClipboardPaste());
        EXPECT_EQ(VqParaLines(*t), QStringList{c.Expect});
    }
}

TEST(RTClipboardCommands, ReadOnlyRefusesPasteAndCut) {
    TVqClipDoc d(VqEditDoc({{"N0", "abc"}, {"N0", "locked", paReadOnly}}));
    d.PutText(QStringLiteral("x"));
    const QByteArray before = d->SaveToBytes();
    // A read-only document refuses paste and cut, but still allows copy.
    d->SetReadOnly(true);
    EXPECT_FALSE(d->ClipboardPaste());
    d->SelectRange(0, 0, 0, 2);
    EXPECT_FALSE(d->ClipboardCut());
    EXPECT_TRUE(d->ClipboardCopy()) << "copying changes nothing";
    d->SetReadOnly(false);
    d->CancelSelect();
    ASSERT_TRUE(d->MoveCaretToCharPos(1, 2));
    // With the document writable again, a caret inside a paragraph flagged paReadOnly still
    // refuses a paste.
    EXPECT_FALSE(d->ClipboardPaste()) << "into a read-only paragraph";
    EXPECT_EQ(d->SaveToBytes(), before);
}

TEST(RTClipboardPaste, FailedPasteLeavesTheDocumentAsItWas) {
    // A style the stream names but does not hold.
    auto src = VqEditDoc({});
    // X1 is created only in the source, so the saved stream carries X1 in its style table.
    src->StyleMgr().CreateStyle(QStringLiteral("X1"));
    src->InsertPara(QStringLiteral("one"), QStringLiteral("N0"));
    src->InsertPara(QStringLiteral("odd"), QStringLiteral("X1")); // read into a paragraph of its own
    src->InsertPara(QStringLiteral("two"), QStringLiteral("N0"));
    QByteArray missingStyle = src->SaveToBytes();
    // The style table comes before the paragraphs in the stream, as the golden body shows, so the
    // last "X1" is the paragraph's reference. Changing it to "X2" names a style the stream does
    // not hold.
    const qsizetype at = missingStyle.lastIndexOf("X1");
    missingStyle[at + 1] = '2';

    struct TCase {
        const char* Name;
        QByteArray Stream;
        const char* Message;
    } cases[] = {
        {"foreign", QByteArray("\x05hello world"), vqMsgUnknownFileFormat},
        {"style not found", missingStyle, "Unuable to find a style: X2"},
        {"no end marker", Records({{"N0", "a"}, {"N0", "b"}}).chopped(3), vqMsgUnexpectedEndOfStream},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The paste is tried both over a selection that spans two paragraphs and into an empty
        // note. After the error, the bytes, undo and redo counts, modified flag and selection must
        // all be as they were before the paste.
        for (bool emptyNote : {false, true}) {
            TVqClipDoc d(emptyNote ? VqNewPresetDoc() : VqEditDoc({{"N0", "xyz"}, {"H2", "end"}}));
            if (!emptyNote) {
                d->KeyChar(QStringLiteral("!")); // a step to keep
                d->SelectRange(0, 1, 1, 1);
            }
            d.PutBody(c.Stream);
            const QByteArray before = d->SaveToBytes();
            const int undo = d->UndoCount();
            const bool changed = d->ContentUpdated();
            try {
                d->ClipboardPaste();
                ADD_FAILURE() << "no error";
            } catch (const EvqError& e) {
                EXPECT_STREQ(e.what(), c.Message);
            }
            EXPECT_EQ(d->SaveToBytes(), before);
            EXPECT_EQ(d->UndoCount(), undo);
            EXPECT_EQ(d->RedoCount(), 0);
            EXPECT_EQ(d->ContentUpdated(), changed);
            EXPECT_EQ(d->HasSelectedText(), !emptyNote) << "the selection is back";
        }
    }
}

TEST(RTClipboardPaste, EveryTruncatedStreamRaisesAndChangesNothing) {
    // A valid three-paragraph stream, which is first pasted whole to show that it works.
    const QByteArray full =
        Records({{"H2", "first"}, {"N0", "second \u00e9", paCheckboxVisible}, {"N1", "third"}});
    TVqClipDoc whole(VqEditDoc({{"N0", "xyz"}, {"N0", "end"}}));
    whole->MoveCaretToCharPos(0, 1);
    whole.PutBody(full);
    ASSERT_TRUE(whole->ClipboardPaste());
    EXPECT_EQ(VqParaLines(*whole), (QStringList{"N0|xfirst", "N0|second \u00e9", "N0|thirdyz", "N0|end"}));

    TVqClipDoc d(VqEditDoc({{"N0", "xyz"}, {"N0", "end"}}));
    const QByteArray before = d->SaveToBytes();
    // Every proper prefix, from 1 byte to one short of the full stream, must throw, leave the
    // bytes unchanged and record no undo step.
    for (qsizetype n = 1; n < full.size(); ++n) {
        d->MoveCaretToCharPos(0, 1);
        d.PutBody(full.left(n));
        EXPECT_THROW(d->ClipboardPaste(), EvqError) << n;
        ASSERT_EQ(d->SaveToBytes(), before) << "prefix of " << n << " bytes";
        ASSERT_EQ(d->UndoCount(), 0);
    }
}

TEST(RTClipboardText, LinesBecomeParagraphs) {
    // Each of \r\n, \r and \n splits paragraphs. A single final break adds none, but "a\n\n" still
    // splits once, so "y" moves to a new paragraph. A tab is kept, while \x01 and \x7f are
    // dropped.
    struct TCase {
        QString Text;
        QStringList Paras;
    } cases[] = {
        {QStringLiteral("a\r\nb\r\nc"), {"N0|xa", "N0|b", "N0|cy"}},
        {QStringLiteral("a\rb"), {"N0|xa", "N0|by"}},
        {QStringLiteral("a\nb"), {"N0|xa", "N0|by"}},
        {QStringLiteral("a\n"), {"N0|xay"}}, // a final break starts no empty line
        {QStringLiteral("a\n\n"), {"N0|xa", "N0|y"}},
        {QStringLiteral("a\n\nb"), {"N0|xa", "N0|", "N0|by"}},
        {QStringLiteral("\ta\x01\x7f"), {"N0|x\u2192ay"}}, // control characters but tab are dropped
    };
    for (const TCase& c : cases) {
        TVqClipDoc d(VqEditDoc({{"N0", "xy"}}));
        d->MoveCaretToCharPos(0, 1);
        d.PutText(c.Text);
        ASSERT_TRUE(d->ClipboardPaste());
        EXPECT_EQ(VqParaLines(*d), c.Paras) << c.Text.toStdString();
        // Every case records exactly one undo step and marks the content as changed.
        EXPECT_TRUE(d->ContentUpdated()) << "a paste is an edit to save";
        EXPECT_EQ(d->UndoCount(), 1);
    }
    auto lone = VqEditDoc({{"N0", "xy"}});
    lone->MoveCaretToCharPos(0, 1);
    // A lone high surrogate cannot be stored, so it becomes U+FFFD.
    lone->ImportText(QString(QChar(0xD800)) + QStringLiteral("b"));
    EXPECT_EQ(VqTexts(*lone), QStringList{"x\uFFFDby"}) << "stored as a body would store it";

    TVqClipDoc empty;
    empty.PutText(QStringLiteral("one\ntwo"));
    // Pasting into the empty preset note gives two paragraphs with no leftover empty one.
    ASSERT_TRUE(empty->ClipboardPaste());
    EXPECT_EQ(VqParaLines(*empty), (QStringList{"N0|one", "N0|two"}));
}

TEST(RTClipboardText, SelectedTextMarksChecklistItemsSelectedFromTheirStart) {
    auto d = VqEditDoc(
        {{"N0", "one", paCheckboxVisible | paChecked}, {"N0", "two", paCheckboxVisible}, {"N0", "three"}});
    // With no selection, the formatted text is an empty string.
    EXPECT_EQ(d->SelectedTextFormatted(), QString()) << "nothing selected";
    d->SelectAll();
    EXPECT_EQ(d->SelectedTextFormatted(), QStringLiteral(" * one\r\n - two\r\nthree"));
    EXPECT_EQ(d->SelectedText(), QStringLiteral("one\r\ntwo\r\nthree"));
    // A checklist marker appears only for a paragraph selected from its start. "ne" starts
    // mid-paragraph and gets no marker, while "two" is taken from position 0 and gets " - ".
    d->SelectRange(0, 1, 1, 2);
    EXPECT_EQ(d->SelectedTextFormatted(), QStringLiteral("ne\r\n - tw"));
    d->SelectRange(1, 1, 1, 3);
    EXPECT_EQ(d->SelectedTextFormatted(), QStringLiteral("wo"));
}

} // namespace

namespace {

QString ClipData(const QString& AName) {
    // Test files are found under the directory named by VQ_TEST_DATA, in its richtext subfolder.
    return QString::fromLocal8Bit(qgetenv("VQ_TEST_DATA")) + QStringLiteral("/richtext/") + AName;
}

QStringList ParagraphTexts(const QString& AJson) {
    QStringList out;
    // Reads the CLI's JSON output and returns each paragraph as "STYLE|text", as VqParaLine does
    // but without the visible symbols.
    const auto json = nlohmann::ordered_json::parse(AJson.toStdString());
    for (const auto& p : json["document"]["paragraphs"])
        out << QString::fromStdString(p["style"].get<std::string>() + "|" + p["text"].get<std::string>());
    return out;
}

TEST(RTClipboardCli, ConvertsBodiesAndPastesFiles) {
    // A path relative to the directory the test runs in.
    const QString cli = QStringLiteral("src/app/vqnotes-cli");
    QTemporaryDir dir;
    const QString body = dir.filePath(QStringLiteral("page.body"));
    // HTML is converted to a body file, which the next two runs convert to text and to HTML.
    TVqRun r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("from-html"),
                                  ClipData(QStringLiteral("clip-page.html")), QStringLiteral("--out"), body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("convert"), QStringLiteral("--to"),
                           QStringLiteral("text"), body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out,
              QStringLiteral("Clipboard & conversions\r\nRead the guide or this.\rNext line\r\n  1  first\r\n"
                             "  2  second\r\na\tb\r\nHTML code"));
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("convert"), QStringLiteral("--to"),
                           QStringLiteral("html"), body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(
        r.Out.contains(QStringLiteral("<a href=\"https://example.org/docs/guide.html\">guide</a> or this.")))
        << r.Out.toStdString();

    // A UTF-16 text file with its byte-order mark.
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("from-text"),
                           ClipData(QStringLiteral("clip-lines.txt"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(ParagraphTexts(r.Out), (QStringList{"N0|one", "N0|two \u00e9t\u00e9", "N0|three"}));

    // The clipboard operations of body edit.
    QFile in(ClipData(QStringLiteral("clip-ops.txt")));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString opsPath = dir.filePath(QStringLiteral("ops.txt"));
    QFile ops(opsPath);
    ASSERT_TRUE(ops.open(QIODevice::WriteOnly));
    // Replaces @DATA@ in the ops script with the data directory. Chopping the trailing slash from
    // ClipData's result gives the bare directory path.
    ops.write(QString::fromUtf8(in.readAll())
                  .replace(QStringLiteral("@DATA@"), ClipData(QString()).chopped(1))
                  .toUtf8());
    ops.close();
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("edit"), QStringLiteral("--new"),
                           QStringLiteral("--ops"), opsPath});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(ParagraphTexts(r.Out),
              (QStringList{"N0|alpha one", "N0|beta two", "H2|gammapha one", "N0|be",
                           "H1|Clipboard & conversions", "N0|Read the guide or this.\rNext line",
                           "N0|  1  first", "N0|  2  second", "N0|a\tb", "N0|HTML code"}));

    // Usage errors, such as an unknown target format or a missing input argument, exit with status
    // 2.
    for (const char* bad : {"convert --to pdf", "from-html"}) {
        QStringList args{QStringLiteral("body")};
        args << QString::fromLatin1(bad).split(QLatin1Char(' '));
        EXPECT_EQ(VqRunProgram(cli, args).ExitCode, 2) << bad;
    }
    // An HTML file passed where a body is expected exits with status 1.
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("convert"), QStringLiteral("--to"),
                           QStringLiteral("text"), ClipData(QStringLiteral("clip-page.html"))});
    EXPECT_EQ(r.ExitCode, 1) << "not a body";
}

} // namespace

// body edit (FILE|--new) --ops OPSFILE [--out OUT]: edits a note body stream the way the editor
// does, one operation a line, with no screen (the operations are listed in vqBodyEditHelp). Writes
// the body to OUT, or prints it as the inspect command does, with the caret, the selection and the
// undo history after it.

#include "app/cli/CliBodyOutput.h"
#include "app/cli/CliRegistry.h"
#include "core/Exception.h"
#include "richtext/Clipboard.h"
#include "richtext/MemClipboard.h"
#include "richtext/RichText.h"
#include "richtext/RichTextJson.h"
#include "richtext/RichTextVM.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <exception>
#include <map>

namespace {

// Printed to standard output for --help, and to the error stream on a usage error. The operation
// words listed here are the ones that TBodyEditor::Run dispatches on.
const char vqBodyEditHelp[] = R"(usage: vqnotes-cli body edit (FILE|--new) --ops OPSFILE [--out OUT]

Reads the body stream FILE (or starts an empty one), runs the operations of OPSFILE, one a line
(blank lines and lines starting with # are skipped), then writes the body to OUT or prints it as
JSON with the caret, the selection and the undo history. TEXT is the rest of the line, where
\r \t \n \\ and \uXXXX stand for those characters.

  caret P I                  the caret to paragraph P, position I (as a click: no selection)
  select P1 I1 P2 I2         from the anchor (P1, I1) to the moving end (P2, I2)
  select all|word|none
  type TEXT                  typed key by key (a selection is replaced)
  insert TEXT                inserted at the caret in one call
  key NAME                   enter, ctrl+enter, backspace, delete, tab, ctrl+tab, and the moves
                             left, right, ctrl+left, ctrl+right, ctrl+up, ctrl+down, home, end
                             (shift+ before a move extends the selection)
  pen FLAGS                  the pen's font style: none, or bold,italic,underline,strikeout
  font FLAGS                 the font style of the selection
  style NAME [P]             paragraph P (default: the current one) takes the paragraph style
  meta TYPE TEXT             a meta over the selection: comment, link, url, highlight, ...
  delete-meta                the meta under the caret
  checkbox on|off            the checklist box of the selected (or current) paragraphs
  check on|off               their tick
  hide-checked on|off        hides or shows the ticked items
  split P I                  splits paragraph P at I
  merge P1 P2                joins paragraph P2 to P1
  delete P I N               deletes N characters of paragraph P at I
  delete-selection
  new-para P STYLE TEXT      a paragraph at index P
  delete-para P
  move-para P TO
  flag P NAME on|off         NAME: protect, lockedreturn, readonly, hidden
  readonly on|off            the control is read-only (a preview)
  copy                       the selection to the clipboard (body stream, text and HTML)
  cut
  paste                      the clipboard at the caret: body stream, else HTML, else text
  clip-body FILE             adds a flavour to the clipboard from a file: a body stream, HTML or
  clip-html FILE             text (read as UTF-8 unless a byte-order mark says otherwise)
  clip-text FILE
  clip-clear                 empties the clipboard
  undo
  redo

A line that cannot be read, or that names a place outside the document, stops the run with exit
code 1 and its line number. Operations that the editor refuses (typing into a read-only
paragraph, say) change nothing and are not errors.
)";

// Bad throws this for a line that cannot be parsed or that names a place outside the document.
// RunBodyEdit catches it and prints the message with the line number, which ends the run.
struct EBadLine {
    QString Message;
};

// Never returns. Every parse helper below calls it instead of returning an error value, so callers
// can use the helpers' results directly.
[[noreturn]] void Bad(const QString& AMessage) {
    throw EBadLine{AMessage};
}

QString Unescape(const QString& AText) {
    QString out;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= AText.size())
            Bad(QStringLiteral("a backslash ends the text"));
        switch (AText.at(i).unicode()) {
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 'u': {
            const QString hex = AText.mid(i + 1, 4);
            bool ok = false;
            const ushort code = hex.toUShort(&ok, 16);
            if (hex.size() != 4 || !ok)
                Bad(QStringLiteral("\\u needs four hexadecimal digits"));
            out += QChar(code);
            i += 4;
            break;
        }
        default:
            Bad(QStringLiteral("unknown escape \\%1").arg(AText.at(i)));
        }
    }
    return out;
}

// Parses a decimal integer, and a failed parse makes the line bad. Range checks are left to Para
// and Place.
int Int(const QString& AText) {
    bool ok = false;
    const int v = AText.toInt(&ok);
    if (!ok)
        Bad(QStringLiteral("not a number: %1").arg(AText));
    return v;
}

// Only the exact lowercase words "on" and "off" are accepted.
bool OnOff(const QString& AText) {
    if (AText == QLatin1String("on"))
        return true;
    if (AText == QLatin1String("off"))
        return false;
    Bad(QStringLiteral("expected on or off, not %1").arg(AText));
}

// Turns "none", or a comma-separated list such as bold,italic, into a mask by OR-ing each name's
// bit. Names are case-sensitive. A doubled comma, as in bold,,italic, yields an empty name, which
// is an unknown style.
TvqFontStyles Flags(const QString& AText) {
    static const std::map<QString, TvqFontStyle> names = {{QStringLiteral("bold"), fsBold},
                                                          {QStringLiteral("italic"), fsItalic},
                                                          {QStringLiteral("underline"), fsUnderline},
                                                          {QStringLiteral("strikeout"), fsStrikeOut}};
    if (AText == QLatin1String("none"))
        return 0;
    TvqFontStyles styles = 0;
    for (const QString& name : AText.split(QLatin1Char(','))) {
        auto it = names.find(name);
        if (it == names.end())
            Bad(QStringLiteral("unknown font style %1").arg(name));
        styles |= vqFontStyleBit(it->second);
    }
    return styles;
}

// Accepts either a type's name or its number; the loop tries every type, so the number 0 and type
// 0's name pick the same type.
TvqRTMetaType MetaType(const QString& AText) {
    for (int t = 0; t < vqRTMetaTypeCount; ++t)
        if (AText == QLatin1String(vqRTMetaTypeName(t)) || AText == QString::number(t))
            return TvqRTMetaType(t);
    Bad(QStringLiteral("unknown meta type %1").arg(AText));
}

// One line of operations, cut into its words; Rest(n) is the text after the first n words.
class TOpLine {
public:
    // Splits on spaces only, so a tab stays inside a word. It records where each word ends, so
    // that Rest can cut the raw line after any word.
    explicit TOpLine(const QString& ALine) : FLine(ALine) {
        qsizetype i = 0;
        while (i < FLine.size()) {
            while (i < FLine.size() && FLine.at(i) == QLatin1Char(' '))
                ++i;
            const qsizetype start = i;
            while (i < FLine.size() && FLine.at(i) != QLatin1Char(' '))
                ++i;
            if (i > start) {
                FWords << FLine.mid(start, i - start);
                FEnds << i;
            }
        }
    }
    qsizetype Count() const { return FWords.size(); }
    const QString& Word(int AIndex) const {
        if (AIndex >= FWords.size())
            Bad(QStringLiteral("missing argument"));
        return FWords.at(AIndex);
    }
    // ACount includes the operation word. So "caret 1", checked with Expect(3), fails with the
    // message "caret takes 2 argument(s)".
    void Expect(int ACount) const {
        if (FWords.size() != ACount)
            Bad(QStringLiteral("%1 takes %2 argument(s)").arg(FWords.front()).arg(ACount - 1));
    }
    // The text after the first AWords words and the one space that follows them.
    QString Rest(int AWords) const {
        // Example: for "type  hi" (two spaces), the first word ends at 4, so Rest(1) returns the
        // text from index 5, which is " hi". Only one space is dropped, and any further spaces
        // stay as typed.
        const qsizetype end = AWords <= 0 ? 0 : FEnds.at(AWords - 1);
        // When the words fill the whole line, as in "type", the end equals the line size and the
        // result is empty.
        return Unescape(end < FLine.size() ? FLine.mid(end + 1) : QString());
    }

private:
    QString FLine;
    // FWords and FEnds are filled together and always have the same length. Each entry of FEnds is
    // the index just past its word.
    QStringList FWords;
    QList<qsizetype> FEnds;
};

// Applies operation lines one at a time to a document it holds by reference, so the document must
// outlive it. The constructor installs an in-memory clipboard on the document and the destructor
// removes it, so copy, cut and paste never touch the system clipboard.
class TBodyEditor {
public:
    explicit TBodyEditor(TvqRichText& ADoc) : D(ADoc), FClipboard(FMemory) { D.SetClipboard(&FMemory); }
    ~TBodyEditor() { D.SetClipboard(nullptr); }
    // Not copyable, because the document keeps a pointer to this object's FMemory.
    TBodyEditor(const TBodyEditor&) = delete;
    TBodyEditor& operator=(const TBodyEditor&) = delete;

    // Dispatches on the first word. In each branch the word-count, paragraph and position checks
    // run before the document call, so a line that throws leaves that call undone.
    void Run(const TOpLine& L) {
        const QString& op = L.Word(0);
        if (op == QLatin1String("caret")) {
            L.Expect(3);
            // Place has already rejected a position outside the paragraph, so the move gets valid
            // coordinates. false means no selection, as with a click.
            Place(Int(L.Word(1)), Int(L.Word(2)));
            D.KeyMoveCaretTo(Int(L.Word(1)), Int(L.Word(2)), false);
        } else if (op == QLatin1String("select")) {
            Select(L);
        } else if (op == QLatin1String("type")) {
            const QString text = L.Rest(1);
            // KeyChar receives one grapheme cluster at a time, so a letter followed by a combining
            // mark arrives as a single keystroke. toNextBoundary returns -1 when no boundary is
            // left, which ends the loop.
            QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
            qsizetype from = 0;
            for (qsizetype to = clusters.toNextBoundary(); to > 0; to = clusters.toNextBoundary()) {
                D.KeyChar(text.mid(from, to - from));
                from = to;
            }
        } else if (op == QLatin1String("insert")) {
            // Unlike type, the whole text goes to the document in a single call.
            D.InsertText(L.Rest(1));
        } else if (op == QLatin1String("key")) {
            L.Expect(2);
            Key(L.Word(1));
        } else if (op == QLatin1String("pen")) {
            L.Expect(2);
            D.SetPenStyle(Flags(L.Word(1)));
        } else if (op == QLatin1String("font")) {
            L.Expect(2);
            D.ApplyStyleToSelection(Flags(L.Word(1)));
        } else if (op == QLatin1String("style")) {
            // Without P, the current paragraph is used and needs no check; an explicit P must
            // exist. The style name must be known to the style manager before it is applied.
            const int para = L.Count() > 2 ? Int(L.Word(2)) : D.CurParaNo();
            if (L.Count() > 2)
                Para(para);
            if (!D.StyleMgr().StyleByName(L.Word(1)))
                Bad(QStringLiteral("unknown paragraph style %1").arg(L.Word(1)));
            D.ApplyStyleToPara(L.Word(1), para);
        } else if (op == QLatin1String("meta")) {
            // The meta text is everything after the type word, unescaped, so it may contain
            // spaces.
            D.SetMetaFromSelection(MetaType(L.Word(1)), L.Rest(2));
        } else if (op == QLatin1String("delete-meta")) {
            L.Expect(1);
            D.DeleteMetaAtPos();
        } else if (op == QLatin1String("checkbox")) {
            L.Expect(2);
            D.SetSelectedParaCheckboxVisible(OnOff(L.Word(1)));
        } else if (op == QLatin1String("check")) {
            L.Expect(2);
            D.SetSelectedParaCheckboxChecked(OnOff(L.Word(1)));
        } else if (op == QLatin1String("hide-checked")) {
            L.Expect(2);
            D.CheckedItemsVisible(OnOff(L.Word(1)));
        } else if (op == QLatin1String("split")) {
            L.Expect(3);
            Place(Int(L.Word(1)), Int(L.Word(2)));
            D.SplitPara(Int(L.Word(1)), Int(L.Word(2)));
        } else if (op == QLatin1String("merge")) {
            L.Expect(3);
            // Both paragraph indexes are checked to exist before the merge.
            D.MergeParas(Para(Int(L.Word(1))), Para(Int(L.Word(2))));
        } else if (op == QLatin1String("delete")) {
            L.Expect(4);
            Place(Int(L.Word(1)), Int(L.Word(2)));
            // Place checks the start, but the count is checked only for its sign. How far N may
            // reach past the paragraph is left to DeleteTextAt.
            if (Int(L.Word(3)) < 0)
                Bad(QStringLiteral("a negative count"));
            D.DeleteTextAt(Int(L.Word(1)), Int(L.Word(2)), Int(L.Word(3)), false);
        } else if (op == QLatin1String("delete-selection")) {
            L.Expect(1);
            D.DeleteSelectedText();
        } else if (op == QLatin1String("new-para")) {
            // at may equal ParaCount, one past the last index. TEXT is everything after the style
            // word.
            const int at = Int(L.Word(1));
            if (at < 0 || at > D.ParaCount())
                Bad(QStringLiteral("no place for a paragraph at %1").arg(at));
            D.InsertPara(L.Rest(3), L.Word(2), at);
        } else if (op == QLatin1String("delete-para")) {
            L.Expect(2);
            D.DeletePara(Para(Int(L.Word(1))));
        } else if (op == QLatin1String("move-para")) {
            L.Expect(3);
            // Moves the paragraph object found at P to index TO. TO must already exist, so it
            // cannot be one past the end.
            D.MovePara(D.GetPara(Para(Int(L.Word(1)))), Para(Int(L.Word(2))));
        } else if (op == QLatin1String("flag")) {
            L.Expect(4);
            // The flag is set on the paragraph object itself, through the static Flag helper.
            Flag(D.GetPara(Para(Int(L.Word(1)))), L.Word(2), OnOff(L.Word(3)));
        } else if (op == QLatin1String("readonly")) {
            L.Expect(2);
            D.SetReadOnly(OnOff(L.Word(1)));
        } else if (op == QLatin1String("copy")) {
            L.Expect(1);
            D.ClipboardCopy();
        } else if (op == QLatin1String("cut")) {
            L.Expect(1);
            D.ClipboardCut();
        } else if (op == QLatin1String("paste")) {
            L.Expect(1);
            D.ClipboardPaste();
        } else if (op == QLatin1String("clip-body") || op == QLatin1String("clip-html") ||
                   op == QLatin1String("clip-text")) {
            L.Expect(2);
            // The file is read whole. clip-body stores the raw bytes under the private body
            // format; clip-html and clip-text decode them with VqCliDecodeText. Each command adds
            // one flavour and does not clear the others.
            QFile file(L.Word(1));
            if (!file.open(QIODevice::ReadOnly))
                Bad(QStringLiteral("cannot read %1: %2").arg(L.Word(1), file.errorString()));
            const QByteArray bytes = file.readAll();
            if (op == QLatin1String("clip-body")) {
                FClipboard.SetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), bytes);
            } else {
                FClipboard.SetClipboardAsText(
                    QLatin1String(op == QLatin1String("clip-html") ? vqClipFmtHTML : vqClipFmtText),
                    VqCliDecodeText(bytes));
            }
        } else if (op == QLatin1String("clip-clear")) {
            L.Expect(1);
            FClipboard.Clear();
        } else if (op == QLatin1String("undo")) {
            L.Expect(1);
            D.UndoPerform();
        } else if (op == QLatin1String("redo")) {
            L.Expect(1);
            D.RedoPerform();
        } else {
            Bad(QStringLiteral("unknown operation %1").arg(op));
        }
    }

private:
    // Returns its argument unchanged once GetPara shows that the paragraph exists, so checks can
    // be nested, as in Para(Int(...)).
    int Para(int AIndex) const {
        if (!D.GetPara(AIndex))
            Bad(QStringLiteral("no paragraph %1").arg(AIndex));
        return AIndex;
    }
    // Positions run from 0 up to the paragraph length, inclusive. In a paragraph of length 3,
    // position 3 is the end and 4 is rejected.
    void Place(int APara, int APos) const {
        if (APos < 0 || APos > D.GetPara(Para(APara))->ParaLength())
            Bad(QStringLiteral("no position %1 in paragraph %2").arg(APos).arg(APara));
    }
    // A single word after select picks a named selection. Otherwise both ends are checked with
    // Place before SelectRange is called.
    void Select(const TOpLine& L) {
        if (L.Count() == 2) {
            const QString& what = L.Word(1);
            if (what == QLatin1String("all"))
                D.SelectAll();
            else if (what == QLatin1String("word"))
                D.SelectCurWord();
            else if (what == QLatin1String("none"))
                D.CancelSelect();
            else
                Bad(QStringLiteral("select all, word, none or P1 I1 P2 I2"));
            return;
        }
        L.Expect(5);
        Place(Int(L.Word(1)), Int(L.Word(2)));
        Place(Int(L.Word(3)), Int(L.Word(4)));
        D.SelectRange(Int(L.Word(1)), Int(L.Word(2)), Int(L.Word(3)), Int(L.Word(4)));
    }
    // The editing keys are matched first; any other name goes to the move table after a leading
    // "shift+" is stripped, which makes the move extend the selection. Example: shift+ctrl+left
    // becomes a token move with shift set. shift+enter becomes enter, which is not a move, so the
    // error reads "unknown key enter".
    void Key(QString AName) {
        if (AName == QLatin1String("enter"))
            D.KeyEnter(false);
        else if (AName == QLatin1String("ctrl+enter"))
            D.KeyEnter(true);
        else if (AName == QLatin1String("backspace"))
            D.KeyBackspace();
        else if (AName == QLatin1String("delete"))
            D.KeyDelete();
        else if (AName == QLatin1String("tab"))
            D.KeyTab(false);
        else if (AName == QLatin1String("ctrl+tab"))
            D.KeyTab(true);
        else {
            const bool shift = AName.startsWith(QLatin1String("shift+"));
            if (shift)
                AName = AName.mid(6);
            static const std::map<QString, TvqRTCaretMove> moves = {
                {QStringLiteral("left"), TvqRTCaretMove::CharLeft},
                {QStringLiteral("right"), TvqRTCaretMove::CharRight},
                {QStringLiteral("ctrl+left"), TvqRTCaretMove::TokenLeft},
                {QStringLiteral("ctrl+right"), TvqRTCaretMove::TokenRight},
                {QStringLiteral("ctrl+up"), TvqRTCaretMove::ParaUp},
                {QStringLiteral("ctrl+down"), TvqRTCaretMove::ParaDown},
                {QStringLiteral("home"), TvqRTCaretMove::FirstPara},
                {QStringLiteral("end"), TvqRTCaretMove::LastPara}};
            auto it = moves.find(AName);
            if (it == moves.end())
                Bad(QStringLiteral("unknown key %1").arg(AName));
            D.KeyMoveCaret(it->second, shift);
        }
    }
    // Static because it acts only on the given paragraph, not on the editor state.
    static void Flag(TvqRTPara* APara, const QString& AName, bool AValue) {
        if (AName == QLatin1String("protect"))
            APara->SetProtect(AValue);
        else if (AName == QLatin1String("lockedreturn"))
            APara->SetLockedReturn(AValue);
        else if (AName == QLatin1String("readonly"))
            APara->SetReadOnly(AValue);
        else if (AName == QLatin1String("hidden"))
            APara->SetIsHidden(AValue);
        else
            Bad(QStringLiteral("unknown paragraph flag %1").arg(AName));
    }

    // The document that every Run call edits.
    TvqRichText& D;
    // Declared before FClipboard, which is built from it, so it is constructed first.
    TvqMemClipboard FMemory;
    TvqClipboard FClipboard;
};

// Editor state printed after the body: the caret, the selection as [paragraph, index] pairs for
// the anchor and the moving end (or null when nothing is selected), the undo and redo counts, and
// whether the content was updated.
nlohmann::ordered_json EditorJson(const TvqRichText& D) {
    nlohmann::ordered_json e;
    e["caret"] = {{"paragraph", D.CurParaNo()}, {"position", D.CaretPos()}};
    if (D.HasSelectedText())
        e["selection"] = {{"anchor", {D.SelAnchorPara(), D.SelAnchorIndex()}},
                          {"movingEnd", {D.SelMovingPara(), D.SelMovingIndex()}}};
    else
        e["selection"] = nullptr;
    e["undo"] = D.UndoCount();
    e["redo"] = D.RedoCount();
    e["changed"] = D.ContentUpdated();
    return e;
}

// Parses the arguments, builds the document, runs each operation line through a single
// TBodyEditor, then writes or prints the body.
int RunBodyEdit(TCliContext& ACtx) {
    QString input, ops, out;
    bool fresh = false;
    QStringList args = ACtx.Args;
    // --help anywhere in the arguments takes precedence over all the others.
    if (args.contains(QLatin1String("--help"))) {
        ACtx.Out() << vqBodyEditHelp;
        return cliOK;
    }
    // --ops and --out take the next argument, and the first bare word is FILE. Any other word sets
    // input to a newline, which the check below rejects. Because input is then non-empty, no later
    // word can overwrite it.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--new"))
            fresh = true;
        else if (a == QLatin1String("--ops") && !args.isEmpty())
            ops = args.takeFirst();
        else if (a == QLatin1String("--out") && !args.isEmpty())
            out = args.takeFirst();
        else if (!a.startsWith(QLatin1String("--")) && input.isEmpty())
            input = a;
        else
            input = QStringLiteral("\n"); // marks the usage error below
    }
    // Exactly one of FILE and --new is needed. With both, fresh is true and input is set; with
    // neither, both sides are false. Either way the two sides are equal, which is a usage error.
    if (ops.isEmpty() || fresh == !input.isEmpty() || input == QLatin1String("\n")) {
        ACtx.Err() << vqBodyEditHelp;
        return cliUsage;
    }

    // As the note builds a document: the presets first, so they win over the stored copies.
    TvqRichText doc;
    TRichTextVM().RefreshDefaultFontsForEditor(&doc);
    if (!fresh) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly)) {
            ACtx.Err() << "error: cannot read " << input << ": " << file.errorString() << "\n";
            return cliFailed;
        }
        const QByteArray bytes = file.readAll();
        try {
            // An empty file is reported as an unknown format before LoadFromStream sees it.
            if (bytes.isEmpty())
                throw EvqError(vqMsgUnknownFileFormat);
            doc.LoadFromStream(bytes, true, true);
        } catch (const std::exception& e) {
            ACtx.Err() << "error: " << input << ": " << QString::fromUtf8(e.what()) << "\n";
            return cliFailed;
        }
    }
    // Clearing the undo here also drops the load, so the printed undo count covers only the
    // operations.
    doc.UndoClear(); // the presets are not an edit

    QFile opsFile(ops);
    if (!opsFile.open(QIODevice::ReadOnly)) {
        ACtx.Err() << "error: cannot read " << ops << ": " << opsFile.errorString() << "\n";
        return cliFailed;
    }
    // Splits on \n only; the \r of CRLF lines is chopped below, so both line endings work.
    const QStringList lines = QString::fromUtf8(opsFile.readAll()).split(QLatin1Char('\n'));
    TBodyEditor editor(doc);
    // n + 1 is the line number in messages, so blank and # lines are still counted.
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank and # lines are detected after trimming, but the untrimmed line is parsed, and
        // TOpLine skips leading spaces.
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        // EBadLine carries a parse message, and any other std::exception comes from the document.
        // Either one stops the run at that line, before any body is written or printed.
        try {
            editor.Run(TOpLine(line));
        } catch (const EBadLine& e) {
            ACtx.Err() << "error: " << ops << ": line " << (n + 1) << ": " << e.Message << "\n";
            return cliFailed;
        } catch (const std::exception& e) {
            ACtx.Err() << "error: " << ops << ": line " << (n + 1) << ": " << QString::fromUtf8(e.what())
                       << "\n";
            return cliFailed;
        }
    }

    // The editor state is added under the key "editor" in the JSON. With --out, only the body
    // stream is written.
    return VqCliWriteBody(ACtx, doc, out, {{"editor", EditorJson(doc)}});
}

} // namespace

VQ_CLI_COMMAND(
    QStringLiteral("body edit"), QStringLiteral("(FILE|--new) --ops OPSFILE [--out OUT]"),
    QStringLiteral("edit a note body stream with editor operations, one a line (body edit --help)"),
    RunBodyEdit);

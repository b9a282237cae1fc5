#pragma once

#include "core/Prefs.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& AText, std::ostream* AOut) {
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QStringList& AList, std::ostream* AOut) {
    *AOut << '[';
    for (const QString& s : AList)
        *AOut << '"' << s.toStdString() << "\" ";
    *AOut << ']';
}

inline void PrintTo(const TvqRTRun& ARun, std::ostream* AOut) {
    *AOut << '[' << ARun.Pos << ',' << ARun.EndPos() << ") flag " << int(ARun.Flag);
}

// Bytes from annotated hex: on each line the leading hex groups count, the rest is a comment.
inline QByteArray VqHexBytes(const char* AAnnotated) {
    QByteArray out;
    const QStringList lines = QString::fromUtf8(AAnnotated).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        for (const QString& tok : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool hex = tok.size() % 2 == 0;
            for (QChar c : tok)
                hex = hex && isxdigit(c.toLatin1());
            if (!hex)
                break;
            out += QByteArray::fromHex(tok.toLatin1());
        }
    }
    return out;
}

// Preferences from a table; missing keys give the default.
class TFakePrefs : public IPrefReader {
public:
    QHash<QString, QVariant> Values;
    QString GetString(const QString& K, const QString& D) const override {
        return Values.contains(K) ? Values[K].toString() : D;
    }
    int GetInt(const QString& K, int D) const override { return Values.contains(K) ? Values[K].toInt() : D; }
    bool GetBool(const QString& K, bool D) const override {
        return Values.contains(K) ? Values[K].toBool() : D;
    }
    quint32 GetUInt(const QString& K, quint32 D) const override {
        return Values.contains(K) ? Values[K].toUInt() : D;
    }
};

// A document as the note builds one: the default presets first.
inline std::unique_ptr<TvqRichText> VqNewPresetDoc() {
    auto doc = std::make_unique<TvqRichText>();
    TRichTextVM().RefreshDefaultFontsForEditor(doc.get());
    return doc;
}

struct TVqParaSpec {
    QString Style;
    QString Text;
    quint64 Attr = 0;
};

// A document as the editor holds one after reading a body: the presets, these paragraphs, the
// caret at the start of the first, an empty undo history.
inline std::unique_ptr<TvqRichText> VqEditDoc(std::initializer_list<TVqParaSpec> AParas) {
    auto built = VqNewPresetDoc();
    for (const TVqParaSpec& s : AParas) {
        TvqRTPara* p = built->InsertPara(s.Text, s.Style);
        p->SetAttr(s.Attr & ~quint64(paCheckboxVisible | paChecked));
        p->SetCheckboxVisible(s.Attr & paCheckboxVisible);
        p->SetIsChecked(s.Attr & paChecked);
    }
    auto doc = VqNewPresetDoc();
    doc->LoadFromStream(built->SaveToBytes(), true, true);
    return doc;
}

inline QStringList VqTexts(const TvqRichText& ADoc) {
    QStringList texts;
    for (int i = 0; i < ADoc.ParaCount(); ++i)
        texts << ADoc.GetText(i);
    return texts;
}

inline QStringList VqStyles(const TvqRichText& ADoc) {
    QStringList styles;
    for (int i = 0; i < ADoc.ParaCount(); ++i)
        styles << ADoc.GetPara(i)->StyleName();
    return styles;
}

inline QList<TvqRTRun> VqRuns(const TvqRTPara* APara) {
    return QList<TvqRTRun>(APara->Runs().begin(), APara->Runs().end());
}

// A view that records what it is told and keeps its own list of paragraphs from the structure
// calls alone, as the editor control does.
class TVqMirrorView : public IvqRTView {
public:
    explicit TVqMirrorView(TvqRichText& ADoc) : Doc(ADoc) {
        for (int i = 0; i < ADoc.ParaCount(); ++i)
            Paras.push_back(ADoc.GetPara(i));
    }
    TvqRichText& Doc;
    std::vector<TvqRTPara*> Paras;
    std::vector<TvqRTPara*> Layouts;
    int Refreshes = 0, Carets = 0, Selections = 0, Metas = 0;
    bool Stale = false; // told of a paragraph that is not in the document

    void ParaLayoutChanged(TvqRTPara* P) override {
        Stale = Stale || Doc.FindParaNo(P) < 0;
        Layouts.push_back(P);
    }
    void MetaChanged(TvqRTPara*, TvqRTMeta*) override { ++Metas; }
    void RefreshView() override { ++Refreshes; }
    float ParaLayoutHeight(const TvqRTPara*) const override { return 20.0f; }
    void ParasInserted(int I, int N) override {
        for (int k = 0; k < N; ++k)
            Paras.insert(Paras.begin() + I + k, Doc.GetPara(I + k));
    }
    void ParasRemoved(int I, int N) override { Paras.erase(Paras.begin() + I, Paras.begin() + I + N); }
    void ParaMoved(int From, int To) override {
        TvqRTPara* p = Paras[size_t(From)];
        Paras.erase(Paras.begin() + From);
        Paras.insert(Paras.begin() + To, p);
    }
    void CaretChanged() override { ++Carets; }
    void SelectionChanged() override { ++Selections; }

    // The view's list is the document's, and it was never told of a paragraph not in it.
    bool Matches() const {
        if (Stale || Paras.size() != size_t(Doc.ParaCount()))
            return false;
        for (int i = 0; i < Doc.ParaCount(); ++i)
            if (Paras[size_t(i)] != Doc.GetPara(i))
                return false;
        return true;
    }
};

#pragma once

#include "richtext/PrefReader.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <memory>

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

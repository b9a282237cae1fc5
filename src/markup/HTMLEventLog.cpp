/*
 * Turns each notification of a markup parser into one line of text in a list. The constructor
 * installs three handlers that capture the log, and each builds its line from KindName,
 * FormatEntry and Quote. Lines pile up across parses until Clear is called.
 */
#include "markup/HTMLEventLog.h"

TvqHTMLEventLog::TvqHTMLEventLog(TvqHTMLSAXParser& AParser) {
    AParser.OnContent = [this](TvqHTMLSAXParser&, const QString& AText) {
        FLines.append(QStringLiteral("text ") + Quote(AText));
    };
    AParser.OnTagOpen = [this](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        FLines.append(QStringLiteral("open ") + KindName(AKind) + u' ' + FormatEntry(ATag));
    };
    AParser.OnTagClose = [this](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        FLines.append(QStringLiteral("close ") + KindName(AKind) + u' ' + FormatEntry(ATag));
    };
}

QString TvqHTMLEventLog::KindName(TvqHSPElementType AKind) {
    switch (AKind) {
    case hetContent:
        return QStringLiteral("content");
    case hetTag:
        return QStringLiteral("tag");
    case hetScript:
        return QStringLiteral("script");
    case hetComment:
        return QStringLiteral("comment");
    case hetCData:
        return QStringLiteral("cdata");
    case hetStyle:
        return QStringLiteral("style");
    case hetASP:
        return QStringLiteral("asp");
    case hetSSI:
        return QStringLiteral("ssi");
    case hetXML:
        return QStringLiteral("xml");
    case hetPHP:
        return QStringLiteral("php");
    case hetPre:
        return QStringLiteral("pre");
    }
    // A value outside the listed kinds still gets a name: 11 gives "kind11".
    return QStringLiteral("kind%1").arg(int(AKind));
}

QString TvqHTMLEventLog::Quote(QStringView AText) {
    static const char hex[] = "0123456789abcdef";
    QString out;
    // The reserve covers the text and its two quotes; each escape grows the string past that.
    out.reserve(AText.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        // A surrogate is copied as it stands only when its partner is beside it. pairedLow looks
        // back, so the low half of a valid pair follows its high half unescaped.
        const bool pairedHigh =
            QChar::isHighSurrogate(c) && i + 1 < AText.size() && AText[i + 1].isLowSurrogate();
        const bool pairedLow = QChar::isLowSurrogate(c) && i > 0 && AText[i - 1].isHighSurrogate();
        if (c == u'\\' || c == u'"') {
            out += u'\\';
            out += QChar(c);
        } else if (c == u'\n') {
            out += QLatin1StringView("\\n");
        } else if (c == u'\r') {
            out += QLatin1StringView("\\r");
        } else if (c == u'\t') {
            out += QLatin1StringView("\\t");
        } else if (c < 0x20 || c == 0x7F || (QChar::isSurrogate(c) && !pairedHigh && !pairedLow)) {
            // Control characters and unpaired surrogates would not survive UTF-8 output.
            out += QLatin1StringView("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(c >> shift) & 0xF]);
        } else {
            out += QChar(c);
        }
    }
    out += u'"';
    return out;
}

QString TvqHTMLEventLog::FormatEntry(const TvqHSPTagInfo& ATag) {
    // An empty Tag prints as "-", so the fields stay one word each and lines split the same way.
    QString line = (ATag.Tag.isEmpty() ? QStringLiteral("-") : ATag.Tag) + u' ' + Quote(ATag.Text);
    if (!ATag.Attributes.isEmpty()) {
        line += QLatin1StringView(" [");
        for (qsizetype i = 0; i < ATag.Attributes.size(); ++i) {
            // Attributes are each quoted apart, so a comma inside a value cannot be mistaken for
            // the separator.
            if (i > 0)
                line += QLatin1StringView(", ");
            line += Quote(ATag.Attributes[i]);
        }
        line += u']';
    }
    return line;
}

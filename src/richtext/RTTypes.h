#pragma once

#include <QtGlobal>

// Enumerations of the rich-text model. Their numbers are stored in note bodies: never renumber.

enum TvqParaContentType : quint8 { pctText = 0 };

enum TvqParaContentWeight : quint8 { pcwNormal = 0, pcwImportant = 1, pcwCritical = 2, pcwDoNotIndex = 3 };

enum TvqParaSeparatorStyle : quint8 { pssNone = 0, pssDot = 1, pssDash = 2 };

enum TvqParaSpellCheckStatus : quint8 {
    pscUpdating = 0,
    pscNeedsSpellCheck = 1,
    pscSpellCheckStarted = 2,
    pscSpellChecked = 3
};

// Horizontal alignment of a paragraph's text.
enum TvqTextAlign : quint8 { taCenter = 0, taLeading = 1, taTrailing = 2 };

// One font style flag; the number is the bit of the flag in a set and the single-style code of a run.
enum TvqFontStyle : qint8 { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };

// A set of font style flags: bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out.
using TvqFontStyles = quint8;

constexpr TvqFontStyles vqFontStyleBit(TvqFontStyle AStyle) {
    return TvqFontStyles(1u << int(AStyle));
}
constexpr TvqFontStyles vqFontStylesAll = 0x0F;

// Paragraph attribute bits (TvqRTPara::FAttr). Bits not listed are carried along unchanged.
enum : quint64 {
    paProtect = 1,
    paLockedReturn = 2,
    paLockedStyle = 4,
    paReadOnly = 8,
    paHeading = 16,
    paCheckboxVisible = 32,
    paChecked = 64,
    paHidden = 128,
    paGrouped = 256,
};

enum TvqRTMetaType : quint8 {
    smtComment = 0,
    smtLink = 1,
    smtURL = 2,
    smtHighlight = 3,
    smtError = 4,
    smtGreenHighlight = 5,
    smtPinkHighlight = 6,
    smtBlueHighlight = 7,
    smtInvisible = 8,
    smtParaHeading = 9,
    smtSearchResult = 10,
};
constexpr int vqRTMetaTypeCount = 11;

// A set of meta types, bit t for type t.
using TvqRTMetaTypes = quint16;

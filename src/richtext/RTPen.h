#pragma once

#include "richtext/RTPara.h"
#include "richtext/RTStylesMgr.h"

#include <optional>

// What the next typed text looks like, and what lies under the caret: the editor's toolbar shows
// it. One per document; reloaded from the caret by TvqRichText::LoadAttributesFromCaret.
struct TvqRichTextPen {
    TvqRTStylePtr Style;               // the current paragraph's style
    std::optional<TvqRTRun> Attribute; // the run under the caret (a copy), if any
    TvqFontStyles FontStyle = 0;       // the font style set that typed text takes
    quint16 MetaSignature = 0;         // bit t set for every meta type t under the caret
};

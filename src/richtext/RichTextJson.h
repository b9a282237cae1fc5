#pragma once

#include <nlohmann/json.hpp>

class TvqRichText;

// A document as JSON for diagnostics: document settings, the style table in stream order, and
// each paragraph with its text, style, fields, runs and metas.
nlohmann::ordered_json VqRichTextToJson(const TvqRichText& ADocument);

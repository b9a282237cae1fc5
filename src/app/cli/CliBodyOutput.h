#pragma once

#include "app/cli/CliRegistry.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

class TvqRichText;

// What the body commands end with: the body written to AOut (atomically), or, without AOut, printed
// as JSON with AExtra's members after the document. Returns the exit code.
int VqCliWriteBody(TCliContext& C, const TvqRichText& ADoc, const QString& AOut,
                   const nlohmann::ordered_json& AExtra = nlohmann::ordered_json::object());

// A text file's bytes as text: UTF-8 unless a byte-order mark says otherwise (the mark is dropped).
QString VqCliDecodeText(const QByteArray& ABytes);

#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

// The synchronisation files as JSON: a data file (".sdo": its table and its object record, each
// value with its encoding) and a header file (".sdh": its lines under their own names). Raise on
// malformed input.
nlohmann::ordered_json VqSyncDataFileToJson(const QByteArray& ABytes);
nlohmann::ordered_json VqSyncHeaderToJson(const QByteArray& ABytes);

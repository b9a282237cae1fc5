#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// A note package (".kbn") decoded in full as JSON: the header, then every note record with its
// object records named by property (keys as decimal texts, exact), its tag paths, skills, the
// size of an attached file and its nested records. Raises on malformed input.
nlohmann::ordered_json VqPackageToJson(const QString& APath);

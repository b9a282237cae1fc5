#pragma once

#include <QString>

// Translates a user-visible text and turns every "¤" into a line break.
// (Only the line-break rule for now; the dictionaries come with the localisation manager.)
QString t(const QString& AText);

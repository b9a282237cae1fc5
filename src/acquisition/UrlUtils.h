#pragma once

// Address helpers of the download service: how an address typed, dropped or imported becomes the
// address a resource note is stored and found under, and how a library file gets a name that no
// other file has.

#include <QString>

#include <cstdint>

// Trims blanks and surrounding quotes; "file:" addresses become local paths; an address that
// starts with "www." gets "http://"; the scheme and the host of a web or FTP address are lowered.
// Anything else (a local path, an unknown scheme) is returned trimmed.
QString VqNormalizeAddress(const QString& AAddress);

// For a web address: drops the fragment ("#...") and the tracking parameters ("utm_*") and a
// trailing "?" left empty by that. Other addresses are returned unchanged.
QString VqCleanWebAddress(const QString& AAddress);

// The host of a web or FTP address, lower case; empty for anything else.
QString VqAddressHost(const QString& AAddress);

// A plain file name made from any text: folder parts, "..", NUL and the characters that are not
// allowed in file names on the supported systems become "_"; never empty.
QString VqSafeFileName(const QString& AName);

// AText cut to at most AMaxBytes bytes of UTF-8 on a character boundary.
QString VqCutUtf8(const QString& AText, qsizetype AMaxBytes);

// AFileName with "_" + AKey before its extension (the name alone when AKey is empty), fitted
// into 255 bytes of UTF-8 by shortening the base name at a character boundary. Every name of a
// library copy (downloads, imported and moved files) is made this way.
QString VqKeyedFileName(const QString& AFileName, const QString& AKey);

// A file name inside AFolder that no file there has yet: the safe form of AFileName, or, when
// taken, its base name followed by "_" + AKey (when given) and then "_2", "_3"... before the
// extension. Returns the file name only (no folder).
QString VqUniqueFileName(const QString& AFolder, const QString& AFileName, uint64_t AKey = 0);

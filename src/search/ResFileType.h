#pragma once

#include <QString>

#include <cstdint>

// What kind of resource a file or address holds, by its extension. The numbers are stored (in
// packages) and typed by users in queries ("file=4"): never renumber them. The names live in a
// namespace of their own, as the persistence layer's field types use some of the same ones.
namespace VqFileTypes {
enum TResFileType : std::uint8_t {
    ftUnknown = 0,
    ftNote = 1,
    ftHTML = 2,
    ftText = 3,
    ftPDF = 4,
    ftDOC = 5,
    ftXDOC = 6,
    ftOOWrite = 7,
    ftPicture = 8,
    ftRTF = 9,
    ftEPub = 10,
    ftAudio = 11,
    ftVideo = 12,
};
} // namespace VqFileTypes
using TResFileType = VqFileTypes::TResFileType;

// The type of an extension given with its dot (".pdf"); case does not matter. An empty
// extension (an address without one) is a web page.
TResFileType VqFileTypeOfExtension(const QString& AExtension);
// The type of a path or address, by the extension of its last element.
TResFileType VqFileTypeOf(const QString& APath);

/*
 * Maps an extension, or the extension of a path's last element, to a resource type by a linear
 * search of a fixed table. VqFileTypeOf cuts the path down to its last element and the text from
 * its last dot, then hands that extension, dot included, to VqFileTypeOfExtension, which
 * lower-cases it and returns the type of the first matching row.
 */
#include "search/ResFileType.h"

#include <algorithm>

using namespace VqFileTypes;

namespace {

// One row of the table: an extension with its leading dot, in lower case, and its type.
struct TExtRow {
    const char* Ext;
    TResFileType Type;
};

// Looked up in order; the first match wins.
constexpr TExtRow ExtTable[] = {
    {".htm", ftHTML},    {".html", ftHTML},   {"", ftHTML},         {".php", ftHTML},
    {".asp", ftHTML},    {".aspx", ftHTML},   {".pl", ftHTML},      {".cgi", ftHTML},
    {".jsp", ftHTML},    {".py", ftHTML},     {".cfm", ftHTML},     {".pdf", ftPDF},
    {".txt", ftText},    {".csv", ftText},    {".doc", ftDOC},      {".dot", ftDOC},
    {".xdoc", ftXDOC},   {".xdot", ftXDOC},   {".rtf", ftRTF},      {".odf", ftOOWrite},
    {".odt", ftOOWrite}, {".mp3", ftAudio},   {".wav", ftAudio},    {".wma", ftAudio},
    {".avi", ftVideo},   {".mp4", ftVideo},   {".wmv", ftVideo},    {".mov", ftVideo},
    {".m4v", ftVideo},   {".jpg", ftPicture}, {".jpeg", ftPicture}, {".pjpeg", ftPicture},
    {".tif", ftPicture}, {".png", ftPicture}, {".bmp", ftPicture},  {".gif", ftPicture},
    {".cr2", ftPicture}, {".crw", ftPicture}, {".pef", ftPicture},  {".dng", ftPicture},
    {".nef", ftPicture}, {".arw", ftPicture}, {".srf", ftPicture},  {".sr2", ftPicture},
    {".epub", ftEPub},   {".kbn", ftNote},
};

} // namespace

TResFileType VqFileTypeOfExtension(const QString& AExtension) {
    // Lower-casing makes ".PDF" and ".pdf" the same, as every table entry is lower case.
    const QString ext = AExtension.toLower();
    for (const TExtRow& row : ExtTable)
        if (ext == QLatin1String(row.Ext))
            return row.Type;
    // An extension that is in no row, such as ".zip", is unknown.
    return ftUnknown;
}

TResFileType VqFileTypeOf(const QString& APath) {
    // The last element of a path or address: after the last separator of either kind.
    const qsizetype sep = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
    // With no separator both searches give -1, so sep + 1 is 0 and the whole path is the name.
    const QString name = APath.mid(sep + 1);
    // Only the last element is searched for a dot, so "dir.v2/readme" has no extension and counts
    // as a web page, and "a.tar.gz" gives ".gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return VqFileTypeOfExtension(dot < 0 ? QString() : name.mid(dot));
}

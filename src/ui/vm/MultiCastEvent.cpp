/*
 * Logs a dropped handler's error to the debug log, and holds the one note-updated event that all
 * callers share.
 */
#include "ui/vm/MultiCastEvent.h"

#include "core/DebugLog.h"

void vq_detail::LogDroppedHandler(const char* AEvent, const QString& AError) {
    VqWriteDebugLog(QStringLiteral("A handler of the %1 raised and was dropped: %2")
                        .arg(QString::fromLatin1(AEvent), AError));
}

TvqMultiCastEvent& VqNoteUpdatedEvent() {
    // A function-local static, built on the first call and returned to every caller after.
    static TvqMultiCastEvent event("note updated event");
    return event;
}

#pragma once

// Dates and times are stored as day counts: day 0 is 30 December 1899 and the fraction is the
// time of day, in local time.

#include <QDate>
#include <QDateTime>
#include <QTime>

inline double VqDateTimeToDays(const QDateTime& ADateTime) {
    static const QDate epoch(1899, 12, 30);
    const QDateTime local = ADateTime.toLocalTime();
    return double(epoch.daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / 86400000.0;
}
inline QDateTime VqDaysToDateTime(double ADays) {
    static const QDate epoch(1899, 12, 30);
    const qint64 whole = qint64(ADays);
    const double frac = ADays - double(whole);
    return QDateTime(epoch.addDays(whole),
                     QTime::fromMSecsSinceStartOfDay(int(frac * 86400000.0 + 0.5) % 86400000));
}

#pragma once

#include <QtGlobal>

// How a range lies against another (an edit range). The order of the values is the program's.
enum TvqIntersectType : quint8 {
    sitOutsideLeft = 0,
    sitOutsideRight = 1,
    sitLeftOverlap = 2,
    sitRightOverlap = 3,
    sitFullOverlap = 4,
    sitEmbedded = 5,
    sitEqual = 6,
};

// A half-open range [VFrom, VTo) of UTF-16 positions inside one paragraph.
struct TvqVector {
    qint32 VFrom = 0;
    qint32 VTo = 0;

    constexpr TvqVector() = default;
    constexpr TvqVector(qint32 AFrom, qint32 ATo) : VFrom(AFrom), VTo(ATo) {}
    static constexpr TvqVector FromPosLen(qint32 APos, qint32 ALength) { return {APos, APos + ALength}; }

    constexpr qint32 Length() const { return VTo - VFrom; }
    constexpr bool operator==(const TvqVector&) const = default;

    // Classifies this range (A) against the edit range AOther (V); AIntersection receives the common
    // part, (0, 0) when there is none. Touching ranges fall outside.
    TvqIntersectType IntersectTypeOf(const TvqVector& AOther, TvqVector& AIntersection) const;
};

/*
 * Classifies how an edit range V lies against this range A and yields their shared part. Disjoint
 * cases are tested first, then equality, then containment in each direction, and last the partial
 * overlaps.
 */
#include "richtext/RTVector.h"

TvqIntersectType TvqVector::IntersectTypeOf(const TvqVector& V, TvqVector& AIntersection) const {
    const TvqVector& A = *this;
    if (V.VTo < A.VFrom) {
        AIntersection = {};
        return sitOutsideLeft;
    }
    if (V.VFrom > A.VTo) {
        AIntersection = {};
        return sitOutsideRight;
    }
    if (V.VFrom == A.VFrom && V.VTo == A.VTo) {
        AIntersection = A;
        return sitEqual;
    }
    if (V.VFrom >= A.VFrom && V.VTo <= A.VTo) {
        AIntersection = V;
        return sitEmbedded;
    }
    if (V.VFrom <= A.VFrom && V.VTo >= A.VTo) {
        AIntersection = A;
        return sitFullOverlap;
    }
    // V starts before A. For example, A [5,10) and V [3,7) give sitLeftOverlap with [5,7), while V
    // [3,5) only touches A and falls outside left.
    if (V.VFrom < A.VFrom) {
        // V ends inside A.
        if (V.VTo > A.VFrom) {
            AIntersection = {A.VFrom, V.VTo};
            return sitLeftOverlap;
        }
        AIntersection = {};
        return sitOutsideLeft;
    }
    // V starts inside A (or at its end) and ends after it.
    if (A.VTo > V.VFrom) {
        AIntersection = {V.VFrom, A.VTo};
        return sitRightOverlap;
    }
    AIntersection = {};
    return sitOutsideRight;
}

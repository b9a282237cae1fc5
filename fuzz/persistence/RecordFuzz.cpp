// Feeds arbitrary bytes to the object record reader as a stream of records of a class with every
// property kind. Whatever it decodes must encode and decode again to the same values.

#include "TestDO.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameBits(double A, double B) {
    return std::memcmp(&A, &B, sizeof A) == 0;
}

void Check(bool ACondition) {
    if (!ACondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TvqStreamReader r(reinterpret_cast<const char*>(data), size);
    try {
        for (int n = 0; n < 1000 && !r.AtEnd(); ++n) {
            uint64_t key;
            TvqDOState state;
            if (!VqReadRecordHead(r, key, state))
                break;
            if (state == dosDeletedVirtual || state == dosDeletedPhysical)
                continue;
            TTestDO a;
            a.SetKey(key);
            a.ReadFieldsFromStream(r, false, QStringLiteral("Fuzz"));

            QByteArray buf;
            TvqStreamWriter w(buf);
            a.SaveToStream(w, state, TTestDO::ClassInfo().FullMap());
            TvqStreamReader again(buf);
            uint64_t key2;
            TvqDOState state2;
            Check(VqReadRecordHead(again, key2, state2) && key2 == key && state2 == state);
            TTestDO b;
            b.SetKey(key2);
            b.ReadFieldsFromStream(again, false, QStringLiteral("Fuzz"));
            Check(again.AtEnd());
            Check(a.Name() == b.Name() && a.Code() == b.Code() && a.Count() == b.Count() &&
                  a.AttrBits() == b.AttrBits() && a.Flag() == b.Flag() && a.ParentId() == b.ParentId() &&
                  SameBits(a.Ratio(), b.Ratio()) && a.Data() == b.Data() && a.Big() == b.Big());
        }
    } catch (const EvqError&) {
        // Malformed input is reported, never trusted.
    }
    return 0;
}

/*
 * Unit tests for data objects built on TTestDO. They cover the class description and its limits,
 * and how setters mark changes depending on object state and owning collection. They also cover
 * the special name, code and attribute properties, validation on save, and the exact bytes of
 * stream records. A record is a head of key and state, read by VqReadRecordHead, then for states
 * that carry values a property map and one value per set bit, read by ReadFieldsFromStream.
 * Malformed records must raise EvqStreamError naming collection, key and field.
 */
#include "TestDO.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {

// Stands in for the base collection: special fields and the notifications an object sends.
struct TFakeColl : IvqDOCollection {
    TvqDOSpecialFields Fields;
    int Changed = 0;
    int Resolved = 0;
    uint64_t Checked = 0;
    QStringList Codes;
    TFakeColl() {
        Fields.CodePropIdx = TTestDO::fiCode;
        Fields.NamePropIdx = TTestDO::fiName;
        Fields.AttrPropIdx = TTestDO::fiAttr;
    }
    QString Name() const override { return QStringLiteral("TTestDOBaseColl"); }
    const TvqDOSpecialFields& SpecialFields() const override { return Fields; }
    void ObjectChanged(TvqDataObject&) override { ++Changed; }
    void CodeChanged(TvqDataObject&, const QString& AOld, const QString& ANew) override {
        // Stores old and new code uppercased and joined by an arrow, so one list entry shows both
        // sides of a code change.
        Codes << AOld.toUpper() + QLatin1String("->") + ANew.toUpper();
    }
    void ResolveToDatabase() override { ++Resolved; }
    // Keeps only the last sequence number passed in.
    void CheckSequence(uint64_t ASeq) override { Checked = ASeq; }
    void LoadDeferredField(TvqDataObject&, int) override {}
};

// Gives every property a value that needs a non-trivial encoding: a non-ASCII name with an
// apostrophe, a code with punctuation, and -70000, which needs the four-byte integer form. It also
// sets an attribute word with its top bit set, a key-sized parent id, a fractional ratio, a blob
// containing a zero byte and a negative 64-bit value.
std::shared_ptr<TTestDO> Filled(uint64_t AKey) {
    auto o = std::make_shared<TTestDO>();
    o->SetKey(AKey);
    o->SetName(QString::fromUtf8("Caf\xC3\xA9 it's"));
    o->SetCodeRaw(QStringLiteral("http://example.org/x"));
    o->SetCount(-70000);
    o->SetAttrBits(0x80000001u);
    o->SetFlag(true);
    o->SetParentId(0x0100000500000007ull);
    o->SetRatio(45000.125);
    o->SetData(QByteArray("\x00\xff\x10zz", 5));
    o->SetBig(-5);
    return o;
}

// Takes non-const references because Data() is non-const, as it may first load the deferred DATA
// field.
void ExpectSameValues(TTestDO& A, TTestDO& B) {
    EXPECT_EQ(A.Key(), B.Key());
    EXPECT_EQ(A.Name(), B.Name());
    EXPECT_EQ(A.Code(), B.Code());
    EXPECT_EQ(A.Count(), B.Count());
    EXPECT_EQ(A.AttrBits(), B.AttrBits());
    EXPECT_EQ(A.Flag(), B.Flag());
    EXPECT_EQ(A.ParentId(), B.ParentId());
    EXPECT_EQ(A.Ratio(), B.Ratio());
    EXPECT_EQ(A.Data(), B.Data());
    EXPECT_EQ(A.Big(), B.Big());
}

// Spaces are removed before decoding so the expected bytes can be written in readable groups.
QByteArray Hex(const char* AHex) {
    return QByteArray::fromHex(QByteArray(AHex).replace(' ', ""));
}

} // namespace

TEST(TDataObject, ClassDescriptionListsPropertiesInOrder) {
    const TvqDOClassInfo& ci = TTestDO::ClassInfo();
    // Ten properties: UUID at index 0 from the base class plus the nine TTestDO adds, each with a
    // field index equal to its property index.
    ASSERT_EQ(ci.PropCount(), 10);
    const char* names[] = {"UUID", "NAME",      "CODE",  "COUNT_", "ATTR",
                           "FLAG", "PARENT_ID", "RATIO", "DATA",   "BIG"};
    const TvqFieldType types[] = {ftLargeint, ftWideString, ftWideString, ftInteger, ftInteger,
                                  ftInteger,  ftLargeint,   ftFloat,      ftBlob,    ftLargeint};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ci.Prop(i).Name, QString::fromLatin1(names[i]));
        EXPECT_EQ(ci.Prop(i).FieldIndex, i);
        EXPECT_EQ(ci.Prop(i).DataType, types[i]) << names[i];
    }
    // Lookup ignores case and answers -1 for an unknown name.
    EXPECT_EQ(ci.PropIndex(QStringLiteral("parent_id")), TTestDO::fiParentId);
    EXPECT_EQ(ci.PropIndex(QStringLiteral("nope")), -1);
    EXPECT_TRUE(ci.InheritsFrom(TvqDataObject::ClassInfo()));
    EXPECT_EQ(ci.Prop(TTestDO::fiName).Size, 1020);
    EXPECT_EQ(ci.Prop(TTestDO::fiData).Size, 80);

    TvqDOClassInfo big(QStringLiteral("TBig"), &TvqDataObject::ClassInfo(), nullptr);
    auto any = [](const TvqDataObject&) {
        return TvqValue(int64_t(0));
    };
    auto none = [](TvqDataObject&, const TvqValue&) {
    };
    // The base class brings one property, so P1 to P63 fill all 64 bits of the property map. A
    // 65th property and a name differing only in case are both rejected.
    for (int i = 1; i < 64; ++i)
        big.Add(QStringLiteral("P%1").arg(i), pkInteger, any, none);
    EXPECT_THROW(big.Add(QStringLiteral("P64"), pkInteger, any, none), EvqError);
    EXPECT_THROW(big.Add(QStringLiteral("p1"), pkInteger, any, none), EvqError); // duplicate
    EXPECT_EQ(big.FullMap(), ~uint64_t(0));
}

TEST(TDataObject, SettersMarkChangesOnlyOnLoadedObjects) {
    TFakeColl coll;
    TTestDO o;
    o.SetBaseCollection(&coll, true);
    // Attached to a collection but still new, the object records nothing; changes count only once
    // it is loaded.
    o.SetName(QStringLiteral("a"));
    EXPECT_EQ(o.DOState(), dosNew);
    EXPECT_EQ(o.UpdMap(), 0u);
    EXPECT_EQ(coll.Changed, 0);

    o.SetDOState(dosLoaded);
    // From loaded, one setter moves the state to updated, sets the field's bit in both the pending
    // and the session maps, and notifies the collection once.
    o.SetRatio(2.0);
    EXPECT_EQ(o.DOState(), dosUpdated);
    EXPECT_TRUE(o.IsUpdated());
    EXPECT_EQ(o.UpdMap(), uint64_t(1) << TTestDO::fiRatio);
    EXPECT_EQ(o.SessionUpdMap(), uint64_t(1) << TTestDO::fiRatio);
    EXPECT_EQ(coll.Changed, 1);
    // ClearUpdated finds the bit by property name.
    o.ClearUpdated(QStringLiteral("RATIO"));
    EXPECT_EQ(o.UpdMap(), 0u);

    o.SetDOState(dosLoaded); // a commit clears the pending state and the map, not the session map
    EXPECT_FALSE(o.IsUpdated());
    EXPECT_EQ(o.SessionUpdMap(), uint64_t(1) << TTestDO::fiRatio);

    // An object no collection holds changes state but records no bits.
    TTestDO loose;
    loose.SetDOState(dosLoaded);
    loose.SetCount(3);
    EXPECT_EQ(loose.DOState(), dosUpdated);
    EXPECT_EQ(loose.UpdMap(), 0u);
}

TEST(TDataObject, SpecialPropertiesAttributesAndDeletion) {
    TFakeColl coll;
    auto o = Filled(9);
    o->SetBaseCollection(&coll, true);
    o->SetDOState(dosLoaded);
    // MName and DisplayName read whichever property the collection names as the name field.
    EXPECT_EQ(o->MName(), o->Name());
    EXPECT_EQ(o->DisplayName(), o->Name());
    // SetMCode reports the old and new code to the collection.
    o->SetMCode(QStringLiteral("new"));
    EXPECT_EQ(o->Code(), QStringLiteral("new"));
    EXPECT_EQ(coll.Codes, QStringList{QStringLiteral("HTTP://EXAMPLE.ORG/X->NEW")});

    // Attributes start at zero so the later equality sees only what Delete sets.
    o->SetAttrBits(0);
    o->SetIsHidden(true);
    EXPECT_TRUE(o->IsHidden());
    EXPECT_FALSE(o->IsVisible());
    o->SetIsHidden(false);
    EXPECT_TRUE(o->IsVisible());
    // A virtual delete keeps the object, switches its state and sets the deleted attribute,
    // marking ATTR as pending so the flag gets written.
    o->Delete(dodmVirtual);
    EXPECT_EQ(o->DOState(), dosDeletedVirtual);
    EXPECT_EQ(o->AttrBits(), doaDeleted);
    EXPECT_TRUE(o->IsDeleted());
    EXPECT_FALSE(o->IsVisible());
    EXPECT_TRUE(o->UpdMap() & (uint64_t(1) << TTestDO::fiAttr));

    // The static helpers accept null and fall back: -1 as text, 0 as number, and the supplied
    // default as name.
    EXPECT_EQ(TvqDataObject::ToStr(nullptr), QStringLiteral("-1"));
    EXPECT_EQ(TvqDataObject::ToInt(nullptr), 0u);
    EXPECT_EQ(TvqDataObject::ToName(nullptr, QStringLiteral("none")), QStringLiteral("none"));
    TTestDO plain; // no collection, so no name property: the key
    plain.SetKey(77);
    EXPECT_EQ(plain.DisplayName(), QStringLiteral("77"));
    EXPECT_FALSE(plain.IsSystem());
    plain.SetIsSystem(true); // no attribute property: nothing happens
    EXPECT_FALSE(plain.IsSystem());
}

TEST(TDataObject, SaveValidatesAndDeferToCollection) {
    TFakeColl coll;
    TTestDO o;
    o.SetBaseCollection(&coll, true);
    o.SetDOState(dosLoaded);
    // With no pending change the save returns before reaching the collection.
    o.SaveImmediate(); // nothing pending
    EXPECT_EQ(coll.Resolved, 0);
    o.SetCount(1);
    // IsValid now fails, so the save raises with the validation message.
    o.Invalid = true;
    try {
        o.SaveImmediate();
        FAIL() << "no error";
    } catch (const EvqError& e) {
        EXPECT_STREQ(e.what(), "Test object is invalid");
    }
    o.Invalid = false;
    o.SaveImmediate();
    EXPECT_EQ(coll.Resolved, 1);
    // CheckSequence hands the collection the low 32 bits of the key: for 0x0100000500000009 that
    // is 9.
    o.SetKey(0x0100000500000009ull);
    o.CheckSequence();
    EXPECT_EQ(coll.Checked, 9u);
}

TEST(TDataObjectRecord, ExactBytesOfSmallRecords) {
    TTestDO o;
    o.SetKey(5);
    o.SetName(QStringLiteral("abc"));
    o.SetCount(300);
    QByteArray buf;
    TvqStreamWriter w(buf);
    // The map 0x0a selects NAME (bit 1) and COUNT_ (bit 3). So after the key 5 and the state come
    // the map, the three-byte text and 300 in the two-byte form; no other field is written.
    o.SaveToStream(w, dosLoaded, (uint64_t(1) << TTestDO::fiName) | (uint64_t(1) << TTestDO::fiCount));
    EXPECT_EQ(buf.toHex(' '), Hex("02 05 02 01 02 0a 06 03 61 62 63 03 2c 01").toHex(' '));

    QByteArray del;
    TvqStreamWriter wd(del);
    // The key 0x80000000 exceeds the signed 32-bit range, so it takes the eight-byte form. A
    // virtually deleted record ends after its state, with no map or values even though every bit
    // is requested.
    o.SetKey(0x80000000ull);
    o.SaveToStream(wd, dosDeletedVirtual, ~uint64_t(0));
    EXPECT_EQ(del.toHex(' '), Hex("13 00 00 00 80 00 00 00 00 02 04").toHex(' '));
}

TEST(TDataObjectRecord, FloatAndEveryKindRoundTrip) {
    // A locale that writes decimals with a comma is active during the round trip, so a
    // locale-dependent float path would show up as a mismatch.
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // if installed; the encoding never depends on it
    auto a = Filled(0x0100000500000007ull);
    QByteArray buf;
    TvqStreamWriter w(buf);
    // Writes all ten properties, then a physically deleted record, then a zero that
    // VqReadRecordHead reads as the end of the records and answers false.
    a->SaveToStream(w, dosUpdated, TTestDO::ClassInfo().FullMap());
    a->SaveToStream(w, dosDeletedPhysical, 0);
    w.WriteInteger(0);

    TvqStreamReader r(buf);
    uint64_t key;
    TvqDOState state;
    ASSERT_TRUE(VqReadRecordHead(r, key, state));
    EXPECT_EQ(key, a->Key());
    EXPECT_EQ(state, dosUpdated);
    TTestDO b;
    b.SetKey(key);
    // The last argument is the collection name that error messages report.
    b.ReadFieldsFromStream(r, false, QStringLiteral("c"));
    ExpectSameValues(*a, b);
    // The deleted record carries no values, so the next head follows directly.
    ASSERT_TRUE(VqReadRecordHead(r, key, state));
    EXPECT_EQ(state, dosDeletedPhysical);
    EXPECT_FALSE(VqReadRecordHead(r, key, state));
    EXPECT_TRUE(r.AtEnd());
    std::setlocale(LC_ALL, "");
}

TEST(TDataObjectRecord, MapMinusOneAndHostileRecords) {
    // Map -1 (as synchronisation files write it): bits past the class's ten properties are ignored.
    auto a = Filled(12);
    QByteArray buf;
    TvqStreamWriter w(buf);
    a->SaveToStream(w, dosLoaded, ~uint64_t(0));
    // Bytes 4 and 5 are the map: all ones written as the one-byte integer -1, after the two-byte
    // key 12 and the two-byte state.
    EXPECT_EQ(buf.mid(4, 2), Hex("02 ff"));
    {
        TvqStreamReader r(buf);
        uint64_t key;
        TvqDOState state;
        ASSERT_TRUE(VqReadRecordHead(r, key, state));
        TTestDO b;
        b.SetKey(key);
        b.ReadFieldsFromStream(r, false, QStringLiteral("c"));
        ExpectSameValues(*a, b);
        EXPECT_TRUE(r.AtEnd());
    }
    // The UUID inside the values never re-keys the object.
    {
        // The map 3 selects UUID and NAME, so the values hold a UUID that differs from the key 12
        // in the head.
        const QByteArray rec = Hex("02 0c 02 01 02 03 02 63 06 01 61");
        TvqStreamReader r(rec);
        uint64_t key;
        TvqDOState state;
        ASSERT_TRUE(VqReadRecordHead(r, key, state));
        TTestDO b;
        b.SetKey(key);
        b.ReadFieldsFromStream(r, false, QStringLiteral("c"));
        EXPECT_EQ(b.Key(), 12u);
    }
    const struct {
        const char* Bytes;
        const char* Message;
    } bad[] = {
        // key 5, state 1, map NAME, text cut short
        {"02 05 02 01 02 02 06 05 61",
         "Convert error while refreshing data:\r\nCollection: Coll, Key: 5, Field: NAME"},
        // RATIO with an integer tag
        {"02 05 02 01 03 80 00 02 01",
         "Error while refreshing data: Unknown float format\r\nConvert error while refreshing data:\r\n"
         "Collection: Coll, Key: 5, Field: RATIO"},
        // DATA with a text tag
        {"03 00 01 02 01 03 00 01 06 00",
         "Error while refreshing data: Unexpected BLOB format in stream\r\nConvert error while refreshing "
         "data:\r\nCollection: Coll, Key: 256, Field: DATA"},
    };
    // Each bad record passes the head and fails inside the values. In the third, key and map are
    // both 256 (03 00 01), so the map selects only DATA at bit 8, which then meets a text tag.
    for (const auto& c : bad) {
        const QByteArray rec = Hex(c.Bytes);
        TvqStreamReader r(rec);
        uint64_t key;
        TvqDOState state;
        ASSERT_TRUE(VqReadRecordHead(r, key, state));
        TTestDO b;
        b.SetKey(key);
        try {
            b.ReadFieldsFromStream(r, false, QStringLiteral("Coll"));
            ADD_FAILURE() << "no error for " << c.Bytes;
        } catch (const EvqStreamError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    // An unknown state value fails already in the head.
    const QByteArray badState = Hex("02 05 02 07");
    TvqStreamReader r(badState);
    uint64_t key;
    TvqDOState state;
    EXPECT_THROW(VqReadRecordHead(r, key, state), EvqStreamError);
}

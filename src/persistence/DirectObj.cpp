/*
 * Moves data objects between their collections and SQLite tables through the DAL held in dm. Reads
 * build one select that names only the existing, non-deferred columns, step its rows and set each
 * property by its declared type; ReadField later fetches a deferred column. Writes pass
 * WriteTransaction → WriteCollections → WriteCollection → WriteObject. WriteObject either runs a
 * cached prepared delete or runs the insert, replace, update or delete text that BuildStatement
 * assembles, binding its parameters first. FQuery keeps the text of the last statement and
 * FStatementsRun counts executed writes. ColumnsOf caches each class's property-to-column mapping
 * per dataset generation.
 */
#include "persistence/DirectObj.h"

#include "persistence/NumText.h"

#include <cmath>

// A null DAL or an empty path leaves the database name untouched, but dm is stored either way and
// the read and write methods dereference it, so a DAL must be given before any of them runs.
TvqDODirectObj::TvqDODirectObj(TSQLiteDAL* ADAL, const QString& ADatabasePath) : dm(ADAL) {
    if (dm && !ADatabasePath.isEmpty())
        dm->SetDatabaseName(ADatabasePath);
}

// Adds a column only for each mapped field the table lacks, so running it again on an existing
// table changes nothing but the refreshed definitions.
void TvqDODirectObj::CreateTable(TvqDOCollection& ABase) {
    TvqDOCollectionLink& link = ABase.DSLink();
    TSQLiteDataset& ds = dm->GetDataset(link.TableName());
    bool added = false;
    for (const TvqDOFieldMap& f : link.FldMap()) {
        if (ds.FieldByName(f.FieldName))
            continue;
        ds.AddFieldDef(f.FieldName, f.DataType);
        added = true;
    }
    // CreateFields runs only when at least one definition was added in the loop above.
    if (added)
        ds.CreateFields();
    ds.UpdateFieldsDefs();
}

// Reads through the base collection's link, so a sub-collection uses its base's table and field
// map, while the rows are found or added in ACollection itself.
int TvqDODirectObj::ReadCollRequest(TvqDOCollection& ACollection, const QString& ASQLWhere) {
    TvqDOCollection& base = *ACollection.BaseCollection();
    const TvqDOCollectionLink& link = base.DSLink();
    TSQLiteDataset& ds = dm->GetDataset(link.TableName());
    // The select names every property that has a column, so each value lands in its own
    // property whatever the order of the table's columns.
    std::vector<int> props;
    // Field indexes of deferred properties, left out of the select and marked unloaded on every
    // object read so ReadField can fetch them on demand.
    std::vector<int> deferred;
    QStringList names;
    // Position of the key within the select list, not its field index; it stays -1 if the key
    // column is absent or deferred.
    int keyCol = -1;
    for (const TvqDOFieldMap& f : link.FldMap()) {
        if (!ds.Fields().FieldByNameCI(f.FieldName))
            continue;
        if (f.PropInfo && f.PropInfo->Deferred) {
            deferred.push_back(f.FieldIndex);
            continue;
        }
        if (f.FieldIndex == link.KeyFieldIdx())
            keyCol = int(props.size());
        props.push_back(f.FieldIndex);
        names << f.FieldName;
    }
    // Without the key no row could be matched to an object, so the read stops before running any
    // query.
    if (keyCol < 0)
        throw EvqError("ReadObject: the table " + link.TableName().toStdString() + " has no key column");
    FQuery = QStringLiteral("select ") + names.join(QLatin1Char(',')) + QStringLiteral(" from ") +
             link.TableName() + QStringLiteral(" where ") + ASQLWhere;
    // Only a read into an empty base collection counts rows first; sub-collections and refreshes
    // skip the extra query.
    if (&ACollection == &base && base.Items().empty()) {
        // A first read of a large table: the collection grows once instead of rehashing its
        // key index again and again.
        const int64_t rows = dm->QueryInt(QStringLiteral("select count(*) from ") + link.TableName() +
                                          QStringLiteral(" where ") + ASQLWhere);
        // Example: 5000 matching rows reserve 5000 slots, while 1024 or fewer reserve nothing.
        if (rows > 1024)
            ACollection.Reserve(size_t(rows));
    }
    TSQLiteStatement st = dm->Database().Prepare(FQuery);
    int n = 0;
    while (st.Step()) {
        // The key is read as signed 64-bit and reinterpreted as unsigned, the reverse of the
        // int64_t cast used when keys are written.
        const uint64_t key = uint64_t(st.ColumnInt64(keyCol));
        TvqDataObjectPtr obj = ACollection.FindOrAdd(key, false);
        if (!obj)
            continue; // being edited in an open transaction: never overwritten by a read
        obj->SetDOState(dosNew);
        const TvqDOClassInfo& ci = obj->GetClassInfo();
        // c indexes the select list, which is also the statement's column numbering; props[c] maps
        // it back to the property index.
        for (size_t c = 0; c < props.size(); ++c) {
            if (int(c) == keyCol)
                continue;
            const int idx = props[c];
            // Conversion follows the property's declared type, not the type SQLite stored in the
            // cell.
            switch (ci.Prop(idx).DataType) {
            case ftWideString:
                obj->SetPropValue(idx, st.ColumnText(int(c)));
                break;
            case ftInteger:
                obj->SetPropValue(idx, int64_t(st.ColumnInt(int(c))));
                break;
            case ftFloat:
                obj->SetPropValue(idx, st.ColumnDouble(int(c)));
                break;
            case ftLargeint:
                obj->SetPropValue(idx, st.ColumnInt64(int(c)));
                break;
            case ftBlob:
                // NULL reads as an empty stream.
                obj->SetPropValue(idx, st.ColumnBlob(int(c)));
                break;
            default:
                // The exception ends the whole read; objects of earlier rows keep the values
                // already set.
                throw EvqError("ReadObject: Data type not supported");
            }
        }
        for (int idx : deferred)
            obj->MarkUnloaded(idx);
        obj->SetDOState(dosLoaded);
        obj->CheckSequence();
        // Counts only rows applied, so rows skipped for objects under edit are not included in the
        // result.
        ++n;
    }
    return n;
}

// Fetches one property by the object's key, selecting the column named after the property; when no
// row matches, the object is left unchanged.
void TvqDODirectObj::ReadField(TvqDOCollection& ABase, TvqDataObject& AObj, int AFieldIndex) {
    const TvqDOCollectionLink& link = ABase.DSLink();
    const TvqDOProp& p = AObj.GetClassInfo().Prop(AFieldIndex);
    TSQLiteStatement st = dm->Database().Prepare(
        QStringLiteral("select ") + p.Name + QStringLiteral(" from ") + link.TableName() +
        QStringLiteral(" where ") + link.KeyField() + QStringLiteral("=?"));
    st.BindInt64(1, int64_t(AObj.Key()));
    if (!st.Step())
        return;
    TvqValue v;
    switch (p.DataType) {
    case ftWideString:
        v = st.ColumnText(0);
        break;
    case ftInteger:
        v = int64_t(st.ColumnInt(0));
        break;
    case ftFloat:
        v = st.ColumnDouble(0);
        break;
    case ftLargeint:
        v = st.ColumnInt64(0);
        break;
    // Every type other than the four above is read as a blob here, whereas ReadCollRequest throws
    // on such a type.
    default:
        v = st.ColumnBlob(0);
    }
    AObj.SetPropValueSilently(AFieldIndex, v);
}

// Pairs each collection with default save info (no options, zero field map), so each object is
// written with its own update map and state.
int TvqDODirectObj::WriteTransaction(const std::vector<TvqDOCollection*>& ACollections, bool AResolve) {
    std::vector<std::pair<TvqDOCollection*, TvqCollSaveInfo>> list;
    for (TvqDOCollection* c : ACollections)
        list.emplace_back(c, TvqCollSaveInfo{});
    return WriteTransaction(list, AResolve);
}

int TvqDODirectObj::WriteTransaction(
    const std::vector<std::pair<TvqDOCollection*, TvqCollSaveInfo>>& ACollections, bool) {
    // All collections commit together or not at all: any exception from the writes rolls the
    // transaction back and is rethrown unchanged.
    dm->StartTransaction();
    try {
        const int n = WriteCollections(ACollections);
        dm->CommitTransaction();
        return n;
    } catch (...) {
        dm->RollbackTransaction();
        throw;
    }
}

// Returns the number of objects handed to WriteObject, summed over the collections in the given
// order.
int TvqDODirectObj::WriteCollections(
    const std::vector<std::pair<TvqDOCollection*, TvqCollSaveInfo>>& ACollections) {
    // Kept for this write only: no statement outlives it to hold the connection open.
    struct TKeep {
        TvqDODirectObj& FOwner;
        explicit TKeep(TvqDODirectObj& AOwner) : FOwner(AOwner) { FOwner.FKeepDeletes = true; }
        // Runs on normal return and on exception alike, so FDeletes is emptied and caching
        // switched off however the writes end.
        ~TKeep() {
            FOwner.FKeepDeletes = false;
            FOwner.FDeletes.clear();
        }
    } keep(*this);
    int n = 0;
    for (const auto& [c, info] : ACollections)
        n += WriteCollection(*c, info);
    return n;
}

// Chooses the objects to write, then the field map and statement mode of each from AInfo's
// options, and writes each against the base collection's table.
int TvqDODirectObj::WriteCollection(TvqDOCollection& ACollection, const TvqCollSaveInfo& AInfo) {
    TvqDOCollection& base = *ACollection.BaseCollection();
    std::vector<TvqDataObjectPtr> objs;
    // dsoSaveAllObjects writes every item of ACollection, changed or not.
    if (AInfo.SaveOptions & dsoSaveAllObjects) {
        ACollection.Count();
        objs = ACollection.Items();
    } else if (&ACollection == &base) {
        objs = base.PendingObjects(); // only what changed: a save costs what changed
    } else {
        for (const auto& o : base.PendingObjects())
            if (ACollection.Contains(o.get()))
                objs.push_back(o);
    }
    if (objs.empty())
        return 0;
    const uint64_t full = base.DOClass().FullMap();
    for (const auto& o : objs) {
        // Precedence: dsoSaveAllProperties, then dsoSaveFixedFieldMap with AInfo.FldMap, otherwise
        // the object's own update map.
        const uint64_t map = (AInfo.SaveOptions & dsoSaveAllProperties)   ? o->GetClassInfo().FullMap()
                             : (AInfo.SaveOptions & dsoSaveFixedFieldMap) ? AInfo.FldMap
                                                                          : o->UpdMap();
        (void)full;
        // dsoLoadInsertOrUpdate turns every write into a replace; otherwise the object's state
        // picks the statement.
        const TvqDOState mode = (AInfo.SaveOptions & dsoLoadInsertOrUpdate) ? dosInsertUpdate : o->DOState();
        WriteObject(base, *o, mode, map);
    }
    // Counts objects handed over, including those whose state or map yields no statement.
    return int(objs.size());
}

namespace {

enum class TStmtKind { Insert, Update, Delete, Replace, None };

// A virtual deletion is written as an update of the mapped properties and a physical one as a row
// delete; any other state writes nothing.
TStmtKind KindOf(TvqDOState AMode) {
    switch (AMode) {
    case dosInserted:
        return TStmtKind::Insert;
    case dosUpdated:
    case dosDeletedVirtual:
        return TStmtKind::Update;
    case dosDeletedPhysical:
        return TStmtKind::Delete;
    case dosInsertUpdate:
        return TStmtKind::Replace;
    default:
        return TStmtKind::None;
    }
}

} // namespace

// Keeps at most one entry per class: an entry from an older dataset generation is dropped and
// rebuilt. The returned reference points into FColumns and stays valid only until a later call
// adds an entry.
const std::vector<int>& TvqDODirectObj::ColumnsOf(const TvqDOClassInfo& AClass,
                                                  const TSQLiteDataset& ADataset) {
    for (const auto& c : FColumns)
        if (c.Class == &AClass && c.Generation == ADataset.Generation())
            return c.OfProp;
    // Entries of older readings of the columns are never asked for again.
    std::erase_if(FColumns, [&](const TColumns& c) { return c.Class == &AClass; });
    TColumns c{&AClass, ADataset.Generation(), std::vector<int>(size_t(AClass.PropCount()), -1)};
    for (int i = 0; i < AClass.PropCount(); ++i)
        if (const TSQLiteFieldDef* f = ADataset.Fields().FieldByNameCI(AClass.Prop(i).Name))
            c.OfProp[size_t(i)] = f->FieldNo;
    FColumns.push_back(std::move(c));
    return FColumns.back().OfProp;
}

// Only builds the text and parameters without running anything; the key goes into the where clause
// as a decimal literal, e.g. key 42 with key column id gives id=42.
TvqDOStatement TvqDODirectObj::BuildStatement(TvqDOCollection& ABase, TvqDataObject& AObj, TvqDOState AMode,
                                              uint64_t AFieldMap) {
    TvqDOStatement r;
    const TStmtKind kind = KindOf(AMode);
    if (kind == TStmtKind::None)
        return r;
    const TvqDOCollectionLink& link = ABase.DSLink();
    const QString& table = link.TableName();
    TSQLiteDataset& ds = dm->GetDataset(table);
    const TSQLiteFieldDef* keyCol = ds.Fields().FieldByNameCI(link.KeyField());
    if (!keyCol)
        throw EvqError("WriteObject: the table " + table.toStdString() + " has no key column");
    // Keys above the signed 64-bit maximum appear as negative literals, the same value
    // ReadCollRequest reads back.
    const QString where = keyCol->FieldName + QLatin1Char('=') + VqIntToText(int64_t(AObj.Key()));
    if (kind == TStmtKind::Delete) {
        r.SQL =
            QStringLiteral("delete from ") + table + QStringLiteral(" where (") + where + QLatin1Char(')');
        return r;
    }
    uint64_t map = AFieldMap;
    if (kind == TStmtKind::Insert || kind == TStmtKind::Replace)
        map |= uint64_t(1) << link.KeyFieldIdx(); // a row always gets its key
    const bool insertLike = kind != TStmtKind::Update;
    const TvqDOClassInfo& ci = AObj.GetClassInfo();
    const std::vector<int>& colOf = ColumnsOf(ci, ds);
    QStringList cols, vals;
    // Properties are chosen by bit i of the map, so only property indexes 0 to 63 can ever be
    // written.
    for (int i = 0; i < ci.PropCount(); ++i) {
        if (!(map & (uint64_t(1) << i)))
            continue;
        if (colOf[size_t(i)] < 0)
            continue; // no such column: nothing to write it to
        const TSQLiteFieldDef* col = &ds.GetFieldDef(colOf[size_t(i)]);
        const TvqValue v = AObj.GetPropValue(i);
        QString literal;
        // Parameter names carry the column number, e.g. a blob in column 3 binds as :pBlob3.
        auto param = [&](const char* APrefix, TvqValue AValue, bool AIsNull) {
            const QString name = QLatin1String(APrefix) + VqIntToText(col->FieldNo);
            r.Params.push_back({name, std::move(AValue), AIsNull});
            return name;
        };
        // Date-time columns are recognised by declared type name and always bound as doubles, NaN
        // as NULL, whatever their storage type.
        if (IsDateTimeTypeName(col->DeclType)) {
            const double d = VqValueToFloat(v);
            literal = param(":pDate", d, std::isnan(d));
        } else {
            switch (col->DataType) {
            case ftWideString:
                literal = VqSqlQuote(VqValueToText(v));
                break;
            case ftInteger:
                // Values are cut to 32 bits before writing, e.g. 4294967297 becomes 1.
                literal = VqIntToText(int32_t(VqValueToInt(v)));
                break;
            case ftLargeint:
                literal = VqIntToText(VqValueToInt(v));
                break;
            case ftFloat: {
                const double d = VqValueToFloat(v);
                // A literal cannot spell infinity or NaN: such values are bound (NaN as NULL).
                literal = std::isfinite(d) ? VqFloatToText(d) : param(":pFloat", d, std::isnan(d));
                break;
            }
            case ftBlob:
                literal = param(":pBlob", VqValueToBlob(v), false);
                break;
            default:
                throw EvqError(insertLike ? "DirectObjClient.PrepareInsertValues: Data type not supported"
                                          : "ObjStreamerServer.ReadObject: Data type not supported");
            }
        }
        cols << col->FieldName;
        vals << literal;
    }
    if (cols.isEmpty())
        return r; // nothing assignable: no statement
    switch (kind) {
    case TStmtKind::Insert:
        r.SQL = QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                QStringLiteral(") values (") + vals.join(QStringLiteral(", ")) + QStringLiteral(");");
        break;
    case TStmtKind::Replace:
        r.SQL = QStringLiteral("replace into ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) +
                QStringLiteral(") values (") + vals.join(QStringLiteral(", ")) + QLatin1Char(')');
        break;
    // Update pairs each column with its value in the order both lists were filled.
    default: {
        QStringList assign;
        for (qsizetype i = 0; i < cols.size(); ++i)
            assign << cols[i] + QLatin1Char('=') + vals[i];
        r.SQL = QStringLiteral("update ") + table + QStringLiteral(" set ") +
                assign.join(QStringLiteral(", ")) + QStringLiteral(" where (") + where + QLatin1Char(')');
    }
    }
    return r;
}

// Inside WriteCollections a physical delete reuses one prepared statement per table; every other
// write prepares BuildStatement's text, binds its parameters and executes it.
void TvqDODirectObj::WriteObject(TvqDOCollection& ABase, TvqDataObject& AObj, TvqDOState AMode,
                                 uint64_t AFieldMap) {
    if (AMode == dosDeletedPhysical && FKeepDeletes) {
        // The same row deleted as BuildStatement words it, the key bound instead of spelled.
        const TvqDOCollectionLink& link = ABase.DSLink();
        auto it = FDeletes.find(link.TableName());
        if (it == FDeletes.end()) {
            const TSQLiteFieldDef* keyCol =
                dm->GetDataset(link.TableName()).Fields().FieldByNameCI(link.KeyField());
            if (!keyCol)
                throw EvqError("WriteObject: the table " + link.TableName().toStdString() +
                               " has no key column");
            it = FDeletes
                     .emplace(link.TableName(),
                              dm->Database().Prepare(QStringLiteral("delete from ") + link.TableName() +
                                                     QStringLiteral(" where (") + keyCol->FieldName +
                                                     QStringLiteral("=?1)")))
                     .first;
        }
        TSQLiteStatement& del = it->second;
        FQuery = del.SQL();
        // Reset lets the cached statement, already stepped for the previous row, run again with a
        // new key.
        del.Reset();
        del.BindInt64(1, int64_t(AObj.Key()));
        del.Execute();
        ++FStatementsRun;
        return;
    }
    TSQLiteStatement st;
    try {
        // Errors while building, preparing or binding are rewrapped with a prefix; errors from
        // Execute below pass through unwrapped.
        const TvqDOStatement s = BuildStatement(ABase, AObj, AMode, AFieldMap);
        if (s.SQL.isEmpty())
            return;
        FQuery = s.SQL;
        st = dm->Database().Prepare(s.SQL);
        for (const auto& p : s.Params) {
            const QByteArray name = p.Name.toLatin1();
            const int idx = st.ParameterIndex(name.constData());
            // A parameter index of 0 means the name does not occur in the prepared text.
            if (idx == 0)
                throw EvqError("no parameter " + name.toStdString());
            // NaN values bind as NULL, byte arrays as blobs, and anything else is converted to a
            // double.
            if (p.IsNull)
                st.BindNull(idx);
            else if (const auto* b = std::get_if<QByteArray>(&p.Value))
                st.BindBlob(idx, *b);
            else
                st.BindDouble(idx, VqValueToFloat(p.Value));
        }
    } catch (const std::exception& e) {
        throw EvqError(std::string("WriteObject: Error during statement building: ") + e.what());
    }
    st.Execute();
    ++FStatementsRun;
    // The stored counter then covers every key written.
    if (AMode == dosInserted || AMode == dosInsertUpdate)
        dm->ClaimSequence(VqExtractSequence(AObj.Key()));
}

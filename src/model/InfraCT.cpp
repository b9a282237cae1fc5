/*
 * Keeps the library's preferences as text records keyed by code, together with its
 * most-recently-used key lists and its dictionary images. Typed getters and setters convert
 * between values and text, using FLFS for numbers. FPrefProt guards the preferences and FDIProt
 * the images, each read under a shared lock and written under an exclusive one; the Unlocked
 * helpers serve callers that already hold the lock. MRU lists live in FMRU and are mirrored into
 * preferences named "MRU.<list>", saved at each change. TPrefAdapter wraps single writes in their
 * own committed transaction.
 */
#include "model/InfraCT.h"

#include "persistence/NumText.h"

#include <QBuffer>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

const QString CMRUPrefix = QStringLiteral("MRU.");

// The defaults CreateDefaultObjects fills in (key, text).
const std::pair<const char*, const char*> CDefaultPrefs[] = {
    {"GUI.Layout.UseTabs", "Y"},
    {"Pref.Grabber.HotKey", "Ctrl+Shift+G"},
    {"Pref.Ergonomics.UseHints", "Y"},
    {"Pref.Ergonomics.ExtendedMenus", "Y"},
    {"Pref.Ergonomics.OfferTutorials", "Y"},
    {"Pref.Ergonomics.ProgressLayout", "1"},
    {"Pref.Ergonomics.MRUToolbar", "Y"},
    {"Pref.Ergonomics.HierarchicalBrowsing", "Y"},
    {"Pref.Library.LocalFilesPolicy", "1"},
};

} // namespace

TInfraMgr::TInfraMgr(TSQLiteDAL* ADAL, const QLocale& ALocale) : TBaseCT2(ADAL), FLFS(ALocale) {
    // Written without group separators, and read rejecting them, so "1,5" is never 15.
    FLFS.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    // A fixed stamp (device 1, author 1) holds until a caller sets another.
    SetKeyStamp(VqMakeKeyStamp(1, 1));
    FPrefs = TvqDOCollection::CreatePrimary(TPref::ClassInfo(), this, KeyStamp());
    FDicImgs = TvqDOCollection::CreatePrimary(TDicImg::ClassInfo(), this, KeyStamp());
}

TInfraMgr::~TInfraMgr() {
    // The collections go first (they detach their objects), then the lists.
    FDicImgs.reset();
    FPrefs.reset();
    FMRU.clear();
}

// --- preferences --------------------------------------------------------------------------------

TPrefPtr TInfraMgr::FindPrefUnlocked(const QString& AKey) const {
    // Preferences are found by their PREF_CODE, the code field that LoadObjects names.
    return std::static_pointer_cast<TPref>(FPrefs->GetItemByCode(AKey));
}

TPrefPtr TInfraMgr::FindPref(const QString& AKey) const {
    std::shared_lock lock(FPrefProt);
    return FindPrefUnlocked(AKey);
}

bool TInfraMgr::HasPref(const QString& AKey) const {
    return FindPref(AKey) != nullptr;
}

QString TInfraMgr::GetPrefAsString(const QString& AKey, const QString& ADefault) const {
    std::shared_lock lock(FPrefProt);
    const TPrefPtr p = FindPrefUnlocked(AKey);
    return p ? p->PrefValue() : ADefault;
}

bool TInfraMgr::GetPrefAsBoolean(const QString& AKey, bool ADefault) const {
    std::shared_lock lock(FPrefProt);
    const TPrefPtr p = FindPrefUnlocked(AKey);
    // Only exactly "Y" reads as true; "y", "1" or "true" read as false.
    return p ? p->PrefValue() == QLatin1String("Y") : ADefault;
}

int32_t TInfraMgr::GetPrefAsInteger(const QString& AKey, int32_t ADefault) const {
    std::shared_lock lock(FPrefProt);
    const TPrefPtr p = FindPrefUnlocked(AKey);
    if (!p)
        return ADefault;
    const auto v = VqTextToInt(p->PrefValue().trimmed());
    // Unreadable or out-of-range text gives 0, not ADefault: "3000000000" exceeds int32 and
    // returns 0.
    if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return 0;
    return int32_t(*v);
}

float TInfraMgr::GetPrefAsSingle(const QString& AKey, float ADefault) const {
    std::shared_lock lock(FPrefProt);
    const TPrefPtr p = FindPrefUnlocked(AKey);
    return p ? TextToFloat(p->PrefValue()) : ADefault;
}

uint64_t TInfraMgr::GetPrefAsUInt64(const QString& AKey) const {
    std::shared_lock lock(FPrefProt);
    const TPrefPtr p = FindPrefUnlocked(AKey);
    if (!p)
        return 0;
    return VqTextToUInt(p->PrefValue().trimmed()).value_or(0);
}

QString TInfraMgr::FloatToText(float AValue) const {
    // Seven significant digits in FLFS's notation: 1.5f gives "1.5" under a C locale and "1,5"
    // under a German one.
    return FLFS.toString(double(AValue), 'g', 7);
}

float TInfraMgr::TextToFloat(const QString& AText) const {
    const QString text = AText.trimmed();
    bool ok = false;
    float v = FLFS.toFloat(text, &ok);
    if (ok)
        return v;
    // Written under another locale: "." and "," are both taken as the decimal separator.
    QString normal = text;
    // Example: "1,5" written under a German locale and read under an English one fails the first
    // parse, because the comma is rejected as a group separator. It becomes "1.5" and reads as
    // 1.5. Text that neither parse accepts gives 0.
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    v = QLocale::c().toFloat(normal, &ok);
    return ok ? v : 0.0f;
}

TPrefPtr TInfraMgr::CreatePreference(const QString& AKey) {
    // Called from SetPrefTextUnlocked under the write lock; the new record has only its code set.
    auto p = FPrefs->CreateObjectAs<TPref>();
    p->SetPrefCode(AKey);
    return p;
}

void TInfraMgr::SetPrefTextUnlocked(const QString& AKey, const QString& AValue) {
    TPrefPtr p = FindPrefUnlocked(AKey);
    // A new key gets a record, while an existing one with the same text is left untouched, so an
    // unchanged setting does not modify its record.
    if (!p)
        p = CreatePreference(AKey);
    else if (p->PrefValue() == AValue)
        return;
    p->SetPrefValue(AValue);
}

void TInfraMgr::SetPrefAsString(const QString& AKey, const QString& AValue) {
    std::unique_lock lock(FPrefProt);
    SetPrefTextUnlocked(AKey, AValue);
}

void TInfraMgr::SetPrefAsBoolean(const QString& AKey, bool AValue) {
    // Stored as "Y" or "N"; GetPrefAsBoolean reads anything but "Y" as false.
    SetPrefAsString(AKey, AValue ? QStringLiteral("Y") : QStringLiteral("N"));
}

void TInfraMgr::SetPrefAsInteger(const QString& AKey, int32_t AValue) {
    SetPrefAsString(AKey, VqIntToText(AValue));
}

void TInfraMgr::SetPrefAsSingle(const QString& AKey, float AValue) {
    SetPrefAsString(AKey, FloatToText(AValue));
}

void TInfraMgr::SetPrefAsUInt64(const QString& AKey, uint64_t AValue) {
    SetPrefAsString(AKey, VqUIntToText(AValue));
}

TPrefPtr TInfraMgr::CreateDefaultPref(const QString& AKey, const QString& AValue) {
    std::unique_lock lock(FPrefProt);
    // An existing value is never overwritten. The look-up and the write share one exclusive lock,
    // so no other writer can slip between them.
    if (TPrefPtr p = FindPrefUnlocked(AKey))
        return p;
    SetPrefTextUnlocked(AKey, AValue);
    return FindPrefUnlocked(AKey);
}

// --- most-recently-used lists -------------------------------------------------------------------

std::vector<uint64_t>& TInfraMgr::MRUList(const QString& AName) {
    // Every MRU operation except registration needs the list registered first; an unknown name
    // throws.
    auto it = FMRU.find(AName);
    if (it == FMRU.end())
        throw EvqError("MRU list not registered");
    return it->second;
}

const std::vector<uint64_t>& TInfraMgr::MRUList(const QString& AName) const {
    auto it = FMRU.find(AName);
    if (it == FMRU.end())
        throw EvqError("MRU list not registered");
    return it->second;
}

void TInfraMgr::RegisterMRUList(const QString& AName) {
    if (FMRU.count(AName))
        throw EvqError("MRU list already registered");
    std::vector<uint64_t> list;
    const QString stored = GetPrefAsString(CMRUPrefix + AName, QString());
    // Stored text "12;x;7" gives [12, 7]; at most MaxMRUItems entries are kept, in stored order.
    for (const QString& entry : stored.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // A damaged entry must not keep the program from starting: it is dropped.
        if (const auto key = VqTextToUInt(entry.trimmed()); key && list.size() < size_t(MaxMRUItems))
            list.push_back(*key);
    }
    FMRU.emplace(AName, std::move(list));
}

void TInfraMgr::AddMRUItem(const QString& AName, uint64_t AKey) {
    std::vector<uint64_t>& list = MRUList(AName);
    // Example: [3, 5, 9] with key 9 gives [9, 5, 3]; a new key 4 gives [4, 3, 5, 9] before
    // trimming.
    auto it = std::find(list.begin(), list.end(), AKey);
    if (it != list.end()) {
        // A list holding only this key is not saved again. In a longer list whose first entry is
        // the key, that entry is swapped with itself and the list is still saved.
        if (list.size() == 1)
            return;
        // An exchange with the first entry, not a move to the front.
        std::iter_swap(it, list.begin());
    } else {
        list.insert(list.begin(), AKey);
    }
    // At most one entry was inserted into a list within the limit, so one erase trims it.
    if (list.size() > size_t(MaxMRUItems))
        list.erase(list.begin() + MaxMRUItems);
    SaveMRUInPrefs(AName);
}

QString TInfraMgr::GetMRUCollection(const QString& AName) const {
    QStringList parts;
    for (uint64_t k : MRUList(AName))
        parts << VqUIntToText(k);
    // Keys joined by ";", the form RegisterMRUList parses: [12, 7] gives "12;7".
    return parts.join(QLatin1Char(';'));
}

uint64_t TInfraMgr::GetMRULastItem(const QString& AName) const {
    const auto& list = MRUList(AName);
    return list.empty() ? 0 : list.front();
}

void TInfraMgr::SaveMRUInPrefs(const QString& AName) {
    SetPrefAsString(CMRUPrefix + AName, GetMRUCollection(AName));
    // Saves the preference collection at once, so each MRU change is stored as it happens.
    SaveTransaction(FPrefs.get());
}

// --- dictionary images --------------------------------------------------------------------------

TDicImgPtr TInfraMgr::FindImageUnlocked(const QString& AKey) const {
    return std::static_pointer_cast<TDicImg>(FDicImgs->GetItemByCode(AKey));
}

TDicImgPtr TInfraMgr::FindImageForKey(const QString& AKey, bool* AIsEmpty) const {
    std::shared_lock lock(FDIProt);
    TDicImgPtr img = FindImageUnlocked(AKey);
    if (AIsEmpty)
        *AIsEmpty = !img || img->IsEmptyImage();
    return img;
}

TDicImgPtr TInfraMgr::SetImageForKey(const QString& AKey, QIODevice& AStream) {
    // The look-up runs inside the write lock without taking the read lock again: the lock is
    // not re-entrant.
    std::unique_lock lock(FDIProt);
    TDicImgPtr img = FindImageUnlocked(AKey);
    // An unknown key gets a new record that carries the key as its code.
    if (!img) {
        img = FDicImgs->CreateObjectAs<TDicImg>();
        img->SetImgCode(AKey);
    }
    img->SetImgFromStream(AStream);
    return img;
}

TDicImgPtr TInfraMgr::SetImageForKey(const QString& AKey, const QByteArray& ABytes) {
    // The bytes are copied into a local buffer that lives only for this call; the stream overload
    // reads it from position 0.
    QByteArray copy = ABytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return SetImageForKey(AKey, buf);
}

// --- controller ---------------------------------------------------------------------------------

void TInfraMgr::SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) {
    TBaseCT2::SetRelationships(ARelMgr);
    RegisterDSInTransaction(FPrefs);
    RegisterDSInTransaction(FDicImgs);
}

void TInfraMgr::LoadObjects() {
    IsLoaded = false;
    {
        // Each collection is cleared and refilled under its own write lock, so readers never see
        // it half-filled.
        std::unique_lock lock(FPrefProt);
        FPrefs->Clear(true);
        FPrefs->BuildFieldsMap(QStringLiteral("VQMPREF"));
        CreateTableInDatabase(*FPrefs);
        FPrefs->DefineSpecialFields(QStringLiteral("UUID"), QStringLiteral("PREF_CODE"));
        FPrefs->SetRefreshStrategy(dorsLoadOnce);
        FPrefs->RefreshFromDatabase();
    }
    {
        std::unique_lock lock(FDIProt);
        FDicImgs->Clear(true);
        FDicImgs->BuildFieldsMap(QStringLiteral("DICIMG"));
        CreateTableInDatabase(*FDicImgs);
        // Images are found by their key, so IMG_CODE is the code field.
        FDicImgs->DefineSpecialFields(QStringLiteral("UUID"), QStringLiteral("IMG_CODE"));
        FDicImgs->SetRefreshStrategy(dorsLoadOnce);
        FDicImgs->RefreshFromDatabase();
    }
    IsLoaded = true;
}

void TInfraMgr::RollbackTransaction() {
    // Both write locks are held, preferences first, while the base class rolls back.
    std::unique_lock prefs(FPrefProt);
    std::unique_lock images(FDIProt);
    TBaseCT2::RollbackTransaction();
}

void TInfraMgr::CreateDefaultObjects() {
    // All default preferences go in one transaction; keys the user already set keep their values.
    TvqCTTransaction txn(*this);
    for (const auto& [key, value] : CDefaultPrefs)
        CreateDefaultPref(QString::fromLatin1(key), QString::fromLatin1(value));
    txn.Commit();
}

// --- adapters -----------------------------------------------------------------------------------

void TInfraMgr::TPrefAdapter::SetString(const QString& AKey, const QString& AValue) {
    TvqCTTransaction txn(FOwner);
    FOwner.SetPrefAsString(AKey, AValue);
    txn.Commit();
}

QString TInfraMgr::TPrefAdapter::GetString(const QString& AKey, const QString& ADefault) const {
    return FOwner.GetPrefAsString(AKey, ADefault);
}

int TInfraMgr::TPrefAdapter::GetInt(const QString& AKey, int ADefault) const {
    return FOwner.GetPrefAsInteger(AKey, ADefault);
}

bool TInfraMgr::TPrefAdapter::GetBool(const QString& AKey, bool ADefault) const {
    return FOwner.GetPrefAsBoolean(AKey, ADefault);
}

quint32 TInfraMgr::TPrefAdapter::GetUInt(const QString& AKey, quint32 ADefault) const {
    // ARGB colours are stored as signed decimals ("RichText.BackgroundColor").
    const TPrefPtr p = FOwner.FindPref(AKey);
    if (!p)
        return ADefault;
    return quint32(VqTextToInt(p->PrefValue().trimmed()).value_or(0));
}

float TInfraMgr::TPrefAdapter::GetSingle(const QString& AKey, float ADefault) const {
    return FOwner.GetPrefAsSingle(AKey, ADefault);
}

void TInfraMgr::TPrefAdapter::RegisterMRU(const QString& AList) {
    // Registering twice would throw, so an already registered list is left alone.
    if (!FOwner.IsMRUListRegistered(AList))
        FOwner.RegisterMRUList(AList);
}

void TInfraMgr::TPrefAdapter::AddToMRU(const QString& AList, uint64_t AKey) {
    // Registers on demand, so adding to a new list never hits the unregistered-list error.
    RegisterMRU(AList);
    FOwner.AddMRUItem(AList, AKey);
}

std::vector<uint64_t> TInfraMgr::TPrefAdapter::MRUKeys(const QString& AList) {
    std::vector<uint64_t> keys;
    // Reads back through the joined text, so an unregistered list throws here.
    for (const QString& k : FOwner.GetMRUCollection(AList).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (auto v = VqTextToUInt(k))
            keys.push_back(*v);
    return keys;
}

#pragma once

// TInfraMgr ("InfraMgr"): the controller of the user's preferences, the most-recently-used lists
// and the dictionary images. One instance on the main database, loaded before the tag and note
// managers.
//
//   TInfraMgr infra(&dal);
//   infra.SetRelationships(relMgr);
//   infra.LoadObjects();
//   ... the other managers load ...
//   infra.CreateDefaultObjects();          // fills in missing defaults, never overwrites
//
//   infra.StartTransaction();
//   infra.SetPrefAsBoolean("Pref.Ergonomics.UseHints", false);
//   infra.SaveTransaction();
//
// Setters never save: the caller brackets them with StartTransaction / SaveTransaction.
// Preferences and MRU lists belong to the user-interface thread; the dictionary images are
// guarded by a multi-reader lock, and PrefReader() may be read from a document-building thread
// (getters and setters share a multi-reader lock for that reason).
//
// Threads: changes on the library's thread only; the preference and image getters (and so
// PrefReader) lock and may be called from any thread, as the document builders and the index
// queries do.

#include "model/DicImgDO.h"
#include "model/PrefDO.h"

#include "core/LocaleMgr.h"
#include "core/Prefs.h"
#include "persistence/BaseCT.h"

#include <QLocale>

#include <map>
#include <shared_mutex>
#include <vector>

class TInfraMgr : public TBaseCT2 {
public:
    static inline const QString RegistryName = QStringLiteral("InfraMgr");
    static constexpr int MaxMRUItems = 10;

    // ALocale: number format of the user's locale, used for float preferences (default: the
    // system's).
    explicit TInfraMgr(TSQLiteDAL* ADAL, const QLocale& ALocale = QLocale::system());
    ~TInfraMgr() override;

    const TPrefColl::Ptr& Prefs() const { return FPrefs; }
    const TDicImgColl::Ptr& DicImgs() const { return FDicImgs; }

    // --- preferences ----------------------------------------------------------------------------
    // Each getter returns ADefault when no record has the key; stored text that does not parse
    // reads as 0 / false, never as the default.
    QString GetPrefAsString(const QString& AKey, const QString& ADefault = QString()) const;
    bool GetPrefAsBoolean(const QString& AKey, bool ADefault) const;
    int32_t GetPrefAsInteger(const QString& AKey, int32_t ADefault) const;
    float GetPrefAsSingle(const QString& AKey, float ADefault) const;
    // 0 for a missing record.
    uint64_t GetPrefAsUInt64(const QString& AKey) const;
    bool HasPref(const QString& AKey) const;

    void SetPrefAsString(const QString& AKey, const QString& AValue);
    void SetPrefAsBoolean(const QString& AKey, bool AValue);
    void SetPrefAsInteger(const QString& AKey, int32_t AValue);
    void SetPrefAsSingle(const QString& AKey, float AValue);
    void SetPrefAsUInt64(const QString& AKey, uint64_t AValue);

    // A new record (state new, not saved) with the key as code.
    TPrefPtr CreatePreference(const QString& AKey);
    // The existing record, or a new one holding AValue. Never overwrites.
    TPrefPtr CreateDefaultPref(const QString& AKey, const QString& AValue);
    TPrefPtr FindPref(const QString& AKey) const;

    // The text encodings of the typed values (also used to read stored text).
    QString FloatToText(float AValue) const;
    float TextToFloat(const QString& AText) const;

    // --- most-recently-used lists ---------------------------------------------------------------
    // Reads "MRU.<name>"; an entry that is no decimal number is skipped.
    void RegisterMRUList(const QString& AName);
    bool IsMRUListRegistered(const QString& AName) const { return FMRU.count(AName) != 0; }
    // Puts the key first (a key already listed swaps places with the first entry), keeps at most
    // 10 keys and commits the list at once.
    void AddMRUItem(const QString& AName, uint64_t AKey);
    QString GetMRUCollection(const QString& AName) const;
    uint64_t GetMRULastItem(const QString& AName) const;
    void SaveMRUInPrefs(const QString& AName);

    // --- dictionary images ----------------------------------------------------------------------
    // The image of the key, or null; AIsEmpty is true when there is none or its bytes are empty.
    TDicImgPtr FindImageForKey(const QString& AKey, bool* AIsEmpty = nullptr) const;
    // Finds or creates the image of the key and copies the stream into it. Does not save.
    TDicImgPtr SetImageForKey(const QString& AKey, QIODevice& AStream);
    TDicImgPtr SetImageForKey(const QString& AKey, const QByteArray& ABytes);

    // --- controller -----------------------------------------------------------------------------
    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override;
    void LoadObjects() override;
    void RollbackTransaction() override;
    // Opens a transaction, creates the missing default preferences and commits.
    void CreateDefaultObjects() override;

    // The preferences and most-recently-used lists as every other part of the program sees them
    // (language manager, tag and note managers, editor presets, index queries). Reading is safe
    // from any thread; writing commits at once, on the library's thread.
    IPrefStore& PrefStore() { return FPrefAdapter; }
    const IPrefReader& PrefReader() const { return FPrefAdapter; }

private:
    class TPrefAdapter : public IPrefStore {
    public:
        explicit TPrefAdapter(TInfraMgr& AOwner) : FOwner(AOwner) {}
        QString GetString(const QString& AKey, const QString& ADefault) const override;
        int GetInt(const QString& AKey, int ADefault) const override;
        bool GetBool(const QString& AKey, bool ADefault) const override;
        quint32 GetUInt(const QString& AKey, quint32 ADefault) const override;
        float GetSingle(const QString& AKey, float ADefault) const override;
        void SetString(const QString& AKey, const QString& AValue) override;
        void RegisterMRU(const QString& AList) override;
        void AddToMRU(const QString& AList, uint64_t AKey) override;
        std::vector<uint64_t> MRUKeys(const QString& AList) override;

    private:
        TInfraMgr& FOwner;
    };

    // Unlocked helpers; callers hold FPrefProt.
    TPrefPtr FindPrefUnlocked(const QString& AKey) const;
    void SetPrefTextUnlocked(const QString& AKey, const QString& AValue);
    TDicImgPtr FindImageUnlocked(const QString& AKey) const;
    std::vector<uint64_t>& MRUList(const QString& AName);
    const std::vector<uint64_t>& MRUList(const QString& AName) const;

    QLocale FLFS;
    std::map<QString, std::vector<uint64_t>> FMRU;
    mutable std::shared_mutex FDIProt;
    mutable std::shared_mutex FPrefProt;
    TPrefColl::Ptr FPrefs;
    TDicImgColl::Ptr FDicImgs;
    TPrefAdapter FPrefAdapter{*this};
};

#pragma once

// Authors (table "AUTDEF"), their groups ("AUTGRP") and their skills ("AUTTAG"). An author's key
// is its author number, the number the key stamp of every object it creates carries; the author
// whose attributes have aaMe is the current user. TAuthorMgr (AuthorCT.h) owns the collections.

#include "persistence/CollectionDO.h"

#include <QIODevice>

class TAuthorGroup;
class TAuthorTag;
class TInfraMgr;

// The current user's record.
constexpr uint32_t aaMe = 0x1;

enum TSkillLevel : int32_t { slAware = 0, slBeginner = 1, slSkilled = 2, slProfessional = 3, slExpert = 4 };

class TAuthor : public TvqDataObject {
public:
    VQ_DO_CLASS(TAuthor)
    enum : int { fiAutName = 1, fiAutLang, fiAutEmail, fiAutGroup, fiAutAttr };
    static inline const QString PicturePrefix = QStringLiteral("AuthorPicture.");

    QString AutName() const { return FAutName; }
    void SetAutName(const QString& AValue) { SetField(FAutName, AValue, fiAutName); }
    const QString& AutLang() const { return FAutLang; }
    void SetAutLang(const QString& AValue) { SetField(FAutLang, AValue, fiAutLang); }
    const QString& AutEmail() const { return FAutEmail; }
    void SetAutEmail(const QString& AValue) { SetField(FAutEmail, AValue, fiAutEmail); }
    uint64_t AutGroup() const { return FAutGroup; }
    // Moves the author between the cached "AuthorGroup.Authors" collections first.
    void SetAutGroup(uint64_t AValue);
    uint32_t AutAttr() const { return FAutAttr; }
    void SetAutAttr(uint32_t AValue) { SetField(FAutAttr, AValue, fiAutAttr); }

    bool IsMe() const { return (FAutAttr & aaMe) != 0; }
    // The low 26 bits of the key.
    uint64_t AuthorID() const { return Key() & 0x3FFFFFFull; }
    // "AuthorPicture.<AuthorID>": the dictionary image of the author's picture.
    QString PictureCode() const;
    static QString PictureCodeFor(uint64_t AAuthorID);
    // The picture's bytes; empty when there is none (or no infrastructure manager is known).
    QByteArray Picture();
    // Stores the stream as the picture (the caller's transaction saves it).
    void SetPicture(QIODevice& AStream);
    std::shared_ptr<TAuthorGroup> Group();
    // The author's TAuthorTag records (relation "Author.Tags").
    std::shared_ptr<TvqDOCollection> Skills();

private:
    TInfraMgr* Infra() const;
    QString FAutName;
    QString FAutLang;
    QString FAutEmail;
    uint64_t FAutGroup = 0;
    uint32_t FAutAttr = 0;
};

class TAuthorGroup : public TvqDataObject {
public:
    VQ_DO_CLASS(TAuthorGroup)
    enum : int { fiGrpLabel = 1 };

    QString GrpLabel() const { return FGrpLabel; }
    void SetGrpLabel(const QString& AValue) { SetField(FGrpLabel, AValue, fiGrpLabel); }
    // The authors of the group (relation "AuthorGroup.Authors").
    std::shared_ptr<TvqDOCollection> Authors();
    // Not implemented by the program: both are empty.
    QString EMailList() const { return QString(); }
    QString AuthorNameList() const { return QString(); }
    // False with "Some authors are assigned to this group" while the group has authors.
    bool CanDelete() override;

private:
    QString FGrpLabel;
};

class TAuthorTag : public TvqDataObject {
public:
    VQ_DO_CLASS(TAuthorTag)
    enum : int { fiAutId = 1, fiTagId, fiSkillLvl };

    uint64_t AutId() const { return FAutId; }
    void SetAutId(uint64_t AValue);
    uint64_t TagId() const { return FTagId; }
    void SetTagId(uint64_t AValue) { SetField(FTagId, AValue, fiTagId); }
    TSkillLevel SkillLvl() const { return TSkillLevel(FSkillLvl); }
    void SetSkillLvl(TSkillLevel AValue) { SetField(FSkillLvl, int32_t(AValue), fiSkillLvl); }

private:
    uint64_t FAutId = 0;
    uint64_t FTagId = 0;
    int32_t FSkillLvl = slAware;
};

using TAuthorPtr = std::shared_ptr<TAuthor>;
using TAuthorGroupPtr = std::shared_ptr<TAuthorGroup>;
using TAuthorTagPtr = std::shared_ptr<TAuthorTag>;
using TAuthorColl = TvqDOCollection;
using TAuthorGroupColl = TvqDOCollection;
using TAuthorTagColl = TvqDOCollection;

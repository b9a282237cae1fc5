#include "app/AppServices.h"

#include "app/SuperCT.h"

#include "core/Exception.h"

const std::vector<QString>& TvqServiceRegistry::SlotNames() {
    static const std::vector<QString> names = {
        QStringLiteral("Platform"),      QStringLiteral("BindManager"),   QStringLiteral("SearchMgr"),
        QStringLiteral("HintMgr"),       QStringLiteral("IndexSvc"),      QStringLiteral("DownloadSvc"),
        QStringLiteral("FileParserSvc"), QStringLiteral("ParserService"), QStringLiteral("SpellCheckMgr"),
        QStringLiteral("PkgMgr"),        QStringLiteral("WebEngineSvc"),  QStringLiteral("ToolsMgr"),
        QStringLiteral("BackupMgr"),     QStringLiteral("SyncMgr"),       QStringLiteral("IndexMgr"),
    };
    return names;
}

const std::vector<QString>& TvqServiceRegistry::FreeOrder() {
    // The workers go before the managers they report to; the platform service last, as its hot
    // keys point at the main window, which is destroyed right after.
    static const std::vector<QString> names = {
        QStringLiteral("BindManager"),   QStringLiteral("SearchMgr"),     QStringLiteral("HintMgr"),
        QStringLiteral("IndexSvc"),      QStringLiteral("ParserService"), QStringLiteral("DownloadSvc"),
        QStringLiteral("FileParserSvc"), QStringLiteral("SpellCheckMgr"), QStringLiteral("PkgMgr"),
        QStringLiteral("WebEngineSvc"),  QStringLiteral("IndexMgr"),      QStringLiteral("ToolsMgr"),
        QStringLiteral("BackupMgr"),     QStringLiteral("SyncMgr"),       QStringLiteral("Platform"),
    };
    return names;
}

TvqServiceRegistry::TvqServiceRegistry() {
    for (const QString& n : SlotNames())
        FSlots.push_back(TSlot{n, nullptr, nullptr});
}

TvqServiceRegistry::~TvqServiceRegistry() {
    FreeAll();
}

TvqServiceRegistry::TSlot& TvqServiceRegistry::Slot(const QString& AName) {
    for (TSlot& s : FSlots)
        if (s.Name == AName)
            return s;
    throw EvqError("Unknown service slot: " + AName.toStdString());
}

const TvqServiceRegistry::TSlot* TvqServiceRegistry::FindSlot(const QString& AName) const {
    for (const TSlot& s : FSlots)
        if (s.Name == AName)
            return &s;
    return nullptr;
}

void TvqServiceRegistry::SetFactory(const QString& AName, TFactory AFactory) {
    Slot(AName).Factory = std::move(AFactory);
}

bool TvqServiceRegistry::HasFactory(const QString& AName) const {
    const TSlot* s = FindSlot(AName);
    return s && s->Factory;
}

IvqAppService* TvqServiceRegistry::Create(const QString& AName, TSuperCT& ASuper) {
    TSlot& s = Slot(AName);
    if (!s.Instance && s.Factory)
        s.Instance = s.Factory(ASuper);
    return s.Instance.get();
}

IvqAppService* TvqServiceRegistry::Get(const QString& AName) const {
    const TSlot* s = FindSlot(AName);
    return s ? s->Instance.get() : nullptr;
}

void TvqServiceRegistry::Free(const QString& AName) {
    Slot(AName).Instance.reset();
}

void TvqServiceRegistry::FreeAll() {
    for (const QString& n : FreeOrder())
        Free(n);
}

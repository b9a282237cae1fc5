#pragma once

#include "search/SearchRequest.h"

#include <QString>

#include <functional>
#include <memory>

// Opens an address in the user's browser. The default goes through the desktop's handler for
// addresses, never a command interpreter; tests record the address instead.
class IAddressOpener {
public:
    virtual ~IAddressOpener() = default;
    virtual bool OpenAddress(const QString& AAddress) = 0;
};

class TShellAddressOpener : public IAddressOpener {
public:
    bool OpenAddress(const QString& AAddress) override;
};

// A web search engine: the address template of its result page.
class TWebEngine {
public:
    virtual ~TWebEngine() = default;
    // Holds the placeholders <user_language>, <keyword_list>, <meta_list>, <schema>, <filters>.
    virtual QString AddressTemplate() const = 0;
};

class TGoogleWebEngine : public TWebEngine {
public:
    QString AddressTemplate() const override;
};

// Turns a search request into the address of a web search and opens it.
class TWebEngineSvc {
public:
    explicit TWebEngineSvc(std::shared_ptr<IAddressOpener> AOpener = nullptr);

    // Builds the address (BuildSearchAddress) and opens it; returns the address.
    QString SearchWithEngineSync(const TWebEngine& AEngine, const TSearchRequest& ARequest);

    // The request of a note's web search: its 10 most significant words of more than two
    // characters (most significant first), and its resource file type.
    static TSearchRequest NoteSearchRequest(const QStringList& ASignificantWords, TResFileType AFileType);

    // The address for a request, the current time given as a day count.
    static QString BuildSearchAddress(const TWebEngine& AEngine, const TSearchRequest& ARequest, double ANow);
    // "qdr:" and h, d, w, m or y by the age limit; empty without one or beyond a year.
    static QString BuildGoogleDateFilter(const TSearchRequest& ARequest, double ANow);
    // "filetype:pdf" and the like for the first file type that has one; empty otherwise.
    static QString BuildGoogleFileTypesCriteria(const TSearchRequest& ARequest);

private:
    std::shared_ptr<IAddressOpener> FOpener;
};

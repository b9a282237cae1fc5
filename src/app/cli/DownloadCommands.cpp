// download URL [--dir DIR] [--id ID] [--user U] [--password P] [--check]: fetches a web page, a
// file over HTTP, HTTPS or FTP, or a local file into a folder under its library name, as the
// parser service does for a resource note, and prints what the note would keep of it. --check
// only asks for the resource's modification indicator.

#include "acquisition/DownloadSvc.h"
#include "app/cli/CliRegistry.h"
#include "core/DayCount.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Options may come in any order around the one positional URL. A second positional word, an
// unknown "--" option, or an option missing its value ends in the usage error.
int RunDownload(TCliContext& ACtx) {
    QString url, dir = QDir::currentPath(), id, user, password;
    bool check = false;
    const QStringList& args = ACtx.Args;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the following argument into AOut by advancing the loop index; it returns false
        // when the option is the last argument.
        auto value = [&](QString& AOut) {
            if (i + 1 >= args.size())
                return false;
            AOut = args[++i];
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("--dir"))
            ok = value(dir);
        else if (a == QLatin1String("--id"))
            ok = value(id);
        else if (a == QLatin1String("--user"))
            ok = value(user);
        else if (a == QLatin1String("--password"))
            ok = value(password);
        else if (a == QLatin1String("--check"))
            check = true;
        else if (a.startsWith(QLatin1String("--")) || !url.isEmpty())
            ok = false;
        else
            url = a;
        if (!ok)
            return ACtx.UsageError();
    }
    if (url.isEmpty())
        return ACtx.UsageError();
    // The address goes through ValidateURL before a service is chosen for it, and the folder is
    // made absolute for that service.
    url = TDownloadSvc::ValidateURL(url);
    std::unique_ptr<TDownloadSvc> svc = TDownloadSvc::Construct(url, QFileInfo(dir).absoluteFilePath(), id);
    // Construct returns no service when none handles the address.
    if (!svc) {
        ACtx.Err() << "error: no download service for this address: " << url << "\n";
        return cliFailed;
    }
    svc->SetCredentials(user, password);
    QTextStream& out = ACtx.Out();
    // --check returns before the folder test, so it needs no existing folder and downloads
    // nothing.
    if (check) {
        double when = 0;
        QString indicator;
        if (!svc->GetUpdatedIndicator(svc->URL(), when, indicator)) {
            ACtx.Err() << "error: " << svc->ErrorMessage() << "\n";
            return cliFailed;
        }
        out << indicator << "\n";
        return cliOK;
    }
    // dir is tested only now; it stays the current folder unless --dir named another.
    if (!QFileInfo(dir).isDir()) {
        ACtx.Err() << "error: not a folder: " << dir << "\n";
        return cliFailed;
    }
    if (!svc->Download()) {
        ACtx.Err() << "error: " << svc->ErrorMessage() << "\n";
        return cliFailed;
    }
    const TDownloadResult& r = svc->DownloadResult();
    out << "path: " << r.DownloadedFilePath << "\n";
    out << "indicator: " << r.ModIndicator << "\n";
    // A ModDatetime of 0 means no date and prints "-". Any other value is a day count, converted
    // by VqDaysToDateTime.
    out << "date: "
        << (r.ModDatetime != 0 ? VqDaysToDateTime(r.ModDatetime).toString(Qt::ISODate) : QStringLiteral("-"))
        << "\n";
    out << "isfile: " << (r.IsFile ? "yes" : "no") << "\n";
    out << "icon: " << (r.IconCode.isEmpty() ? QStringLiteral("-") : r.IconCode);
    // The icon's byte count follows its code only when icon bytes came with the download.
    if (!r.IconStream.isEmpty())
        out << " (" << r.IconStream.size() << " bytes)";
    out << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(
    QStringLiteral("download"),
    QStringLiteral("URL [--dir DIR] [--id ID] [--user U] [--password P] [--check]"),
    QStringLiteral("fetch a web page, an HTTP, HTTPS or FTP file or a local file into a folder under its "
                   "library name (--check: print its modification indicator only)"),
    RunDownload);

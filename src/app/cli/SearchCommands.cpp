// Search commands: web search addresses and the search tools list.

#include "app/cli/CliConfig.h"
#include "core/AppConfig.h"
#include "search/SearchQueryVM.h"
#include "search/SearchRequest.h"
#include "search/ToolsSvc.h"
#include "search/WebEngineSvc.h"

namespace {

QString ToolsFilePath(TCliContext& ACtx) {
    return CliAppConfig(ACtx).BinFolder(QStringLiteral("SearchTools.ini"));
}

int RunToolsList(TCliContext& ACtx) {
    if (!ACtx.Args.isEmpty()) {
        ACtx.Err() << "usage: vqnotes-cli tools list\n";
        return cliUsage;
    }
    TToolsMgr tools(ToolsFilePath(ACtx));
    for (const QString& line : tools.SearchTools())
        ACtx.Out() << line << "\n";
    return cliOK;
}

int RunToolsAdd(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2) {
        ACtx.Err() << "usage: vqnotes-cli tools add NAME ADDRESS\n";
        return cliUsage;
    }
    TToolsMgr tools(ToolsFilePath(ACtx));
    tools.AddTool(ACtx.Args[0], ACtx.Args[1]);
    return cliOK;
}

int RunToolsRemove(TCliContext& ACtx) {
    if (ACtx.Args.size() != 1) {
        ACtx.Err() << "usage: vqnotes-cli tools remove NAME\n";
        return cliUsage;
    }
    TToolsMgr tools(ToolsFilePath(ACtx));
    if (!tools.DeleteTool(ACtx.Args[0])) {
        ACtx.Err() << "error: no search tool named " << ACtx.Args[0] << "\n";
        return cliFailed;
    }
    return cliOK;
}

// The address the search view's "Search the web" button opens for a typed query.
int RunSearchUrl(TCliContext& ACtx) {
    if (ACtx.Args.isEmpty()) {
        ACtx.Err() << "usage: vqnotes-cli search-url QUERY\n";
        return cliUsage;
    }
    const QString query = TSearchQueryVM().BuildFinalQuery(ACtx.Args.join(QLatin1Char(' ')));
    const TSearchRequest request = BuildSearchRequest(query, nullptr, VqNowAsDays());
    ACtx.Out() << TWebEngineSvc::BuildSearchAddress(TGoogleWebEngine(), request, VqNowAsDays()) << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("tools list"), QString(),
               QStringLiteral("list the search tools (name=address)"), RunToolsList);
VQ_CLI_COMMAND(QStringLiteral("tools add"), QStringLiteral("NAME ADDRESS"),
               QStringLiteral("add a search tool, or change the address of the tool of that name"),
               RunToolsAdd);
VQ_CLI_COMMAND(QStringLiteral("tools remove"), QStringLiteral("NAME"), QStringLiteral("remove a search tool"),
               RunToolsRemove);
VQ_CLI_COMMAND(QStringLiteral("search-url"), QStringLiteral("QUERY"),
               QStringLiteral("print the web search address of a query (shortcuts as in the search box)"),
               RunSearchUrl);

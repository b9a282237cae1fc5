// tag tree: the tag tree as the windows show it (names with note counts, the same order, the same
// filter), one node a line, indented by level; "*" marks the node the filter selects.

#include "app/cli/CliLibrary.h"

#include "ui/vm/TagVM.h"

namespace {

// Takes "--hidden" and "--filter TEXT" in any order. Any other word prints the usage and returns
// cliUsage.
int TagTree(TCliContext& ACtx) {
    bool hidden = false;
    QString filter;
    const QStringList& a = ACtx.Args;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--hidden")) {
            hidden = true;
        } else if (a[i] == QLatin1String("--filter") && i + 1 < a.size()) {
            filter = a[++i];
        } else {
            ACtx.Err() << "usage: vqnotes-cli tag tree [--hidden] [--filter TEXT]\n";
            return cliUsage;
        }
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TvqTagTree tree(ALib.Tags(), &ALib.Notes());
        tree.SetCheckBoxesAllowed(false);
        TTagVM::Instance().BuildTree(tree, nullptr, hidden);
        if (!filter.isEmpty())
            TTagVM::Instance().FilterTree(tree, filter);
        // A zero key is never marked, which is why the test below also requires selected to be
        // non-zero.
        const uint64_t selected = tree.SelectedKey();
        QAbstractItemModel& m = tree.Proxy();
        // An explicit stack walks the tree depth-first, parent before children. Rows are pushed in
        // reverse so they pop in model order. For example, roots A and B are pushed B then A, so A
        // and its whole subtree print before B.
        std::vector<std::pair<QModelIndex, int>> stack;
        for (int r = m.rowCount() - 1; r >= 0; --r)
            stack.emplace_back(m.index(r, 0), 0);
        while (!stack.empty()) {
            const auto [index, level] = stack.back();
            stack.pop_back();
            const uint64_t key = index.data(TTagTreeModel::KeyRole).toULongLong();
            // The marker takes two columns, and each level adds two spaces, so names line up by
            // depth.
            ACtx.Out() << (key == selected && selected ? "* " : "  ") << QString(level * 2, QLatin1Char(' '))
                       << index.data().toString() << "\n";
            for (int r = m.rowCount(index) - 1; r >= 0; --r)
                stack.emplace_back(m.index(r, 0, index), level + 1);
        }
        return cliOK;
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("tag tree"), QStringLiteral("[--hidden] [--filter TEXT]"),
               QStringLiteral("Show the tag tree with note counts, optionally filtered"), TagTree);

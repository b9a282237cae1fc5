/*
 * Shows the tags of a TTagMgr as a lazily built tree and answers tag lines' candidate requests.
 * TTagTreeModel::Fill indexes each live tag under its parent and lays out the top-level rows;
 * deeper rows are made only when a view first asks for them, and each level is sorted by collated
 * display name. Tags that no root reaches, because of a cycle or a missing parent, are cut from
 * their parent and shown as extra top-level rows. TvqTagTree puts a recursive filter proxy on the
 * lower-cased tags line in front of the model and reports the selected key. TTagVM, used as a
 * single instance, builds and filters trees, adds and refreshes nodes, and keeps a candidate cache
 * that is valid while the tag collection's change stamp stays the same.
 */
#include "ui/vm/TagVM.h"

#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "ui/vm/TagLineVM.h"

#include <QCollator>
#include <QColor>
#include <QSignalBlocker>

#include <algorithm>

namespace {

QColor SwatchColor(uint32_t AArgb) {
    // vqNoTagColor and 0 both mean no colour and give an invalid QColor; any other value is read
    // as ARGB.
    if (AArgb == vqNoTagColor || AArgb == 0)
        return {};
    return QColor::fromRgba(AArgb);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTagTreeModel

TTagTreeModel::TTagTreeModel(TTagMgr& ATags, TNoteMgr* ANotes, QObject* AParent)
    : QAbstractItemModel(AParent), FTags(ATags), FNotes(ANotes) {
    // The root's rows come only from ComputeTopLevel and AddNode. Marking them made keeps MakeKids
    // from filling the root from the child index.
    FRoot.KidsMade = true;
}

TTagTreeModel::~TTagTreeModel() = default;

void TTagTreeModel::Clear() {
    // Everything is dropped in one reset, since views hold indexes whose internal pointers are the
    // freed nodes.
    beginResetModel();
    FRoot.Kids.clear();
    FNodeCount = 0;
    FTopKey = 0;
    FTopLine.clear();
    FChildIndex.clear();
    FCut.clear();
    endResetModel();
}

void TTagTreeModel::SetCheckBoxes(bool AValue) {
    if (FCheckBoxes == AValue)
        return;
    FCheckBoxes = AValue;
    if (!FRoot.Kids.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(FRoot.Kids.size()) - 1, 0), {Qt::CheckStateRole});
}

void TTagTreeModel::Fill(uint64_t ATopKey, bool AIncludeHidden) {
    beginResetModel();
    FRoot.Kids.clear();
    FNodeCount = 0;
    FTopKey = ATopKey;
    FTopLine.clear();
    FChildIndex.clear();
    FCut.clear();
    // The line cache is keyed by node address, and the nodes were just freed, so the cache is
    // emptied.
    FLineCache = {};
    FChildIndex.reserve(FTags.Tags->Items().size() / 2 + 1);
    for (const auto& o : *FTags.Tags) {
        auto* tag = static_cast<TTag*>(o.get());
        // A tag that names itself as its parent is not indexed under itself. ComputeTopLevel then
        // finds it unreached and makes it a top-level row.
        if (tag->IsLive() && tag->ParentId() != tag->Key())
            FChildIndex[tag->ParentId()].push_back(tag->Key());
    }
    ComputeTopLevel(AIncludeHidden);
    endResetModel();
}

void TTagTreeModel::ComputeTopLevel(bool AIncludeHidden) {
    std::vector<uint64_t> top;
    auto shown = [&](uint64_t AKey) {
        const TTag::Ptr tag = FTags.Tag(AKey);
        // Hidden tags (doaHidden) are left out unless AIncludeHidden is set. This check is applied
        // when choosing top-level rows.
        return tag && (AIncludeHidden || !(tag->TagAttr() & doaHidden));
    };
    if (FTopKey != 0) {
        if (const TTag::Ptr topTag = FTags.Tag(FTopKey))
            FTopLine = topTag->GetTagsLine();
        // The top tag is cut, so ChildKeys never shows it again below one of its own descendants.
        FCut.insert(FTopKey);
        for (uint64_t k : FChildIndex.value(FTopKey))
            if (shown(k))
                top.push_back(k);
    } else {
        // Which tags the roots reach; the others hang in a cycle or below a missing parent.
        QSet<uint64_t> reached;
        reached.reserve(FTags.Tags->Items().size());
        std::vector<uint64_t> stack;
        // A depth-first walk from AFrom over the child index. Cut keys and keys already reached
        // are not entered again, so cycles end.
        auto reach = [&](uint64_t AFrom) {
            stack.assign(1, AFrom);
            while (!stack.empty()) {
                const uint64_t k = stack.back();
                stack.pop_back();
                const auto it = FChildIndex.constFind(k);
                if (it == FChildIndex.cend())
                    continue;
                for (uint64_t c : *it)
                    if (!FCut.contains(c) && !reached.contains(c)) {
                        reached.insert(c);
                        stack.push_back(c);
                    }
            }
        };
        reach(0);
        std::vector<uint64_t> stray;
        for (const auto& o : *FTags.Tags) {
            auto* tag = static_cast<TTag*>(o.get());
            if (!tag->IsLive() || reached.contains(tag->Key()))
                continue;
            // Up the chain to where it breaks: that tag becomes a top-level node.
            QSet<uint64_t> chain;
            TTag* cur = tag;
            while (true) {
                chain.insert(cur->Key());
                // The walk stops at a missing or dead parent, at a loop back into the chain, or at
                // an already reached tag. For example, with parents A under C, C under B and B
                // under A, the walk from A stops at B, and the tree shows B > C > A.
                const TTag::Ptr parent = cur->ParentId() ? FTags.Tag(cur->ParentId()) : nullptr;
                if (!parent || !parent->IsLive() || chain.contains(parent->Key()) ||
                    reached.contains(parent->Key()))
                    break;
                cur = parent.get();
            }
            // The cut makes ChildKeys skip this tag under its parent, so the cycle is shown once,
            // starting from here.
            FCut.insert(cur->Key());
            reached.insert(cur->Key());
            stray.push_back(cur->Key());
            reach(cur->Key());
        }
        // Tags whose parent is 0 and the cut stray tags are sorted together into one top level.
        for (uint64_t k : FChildIndex.value(0))
            if (shown(k))
                top.push_back(k);
        for (uint64_t k : stray)
            if (shown(k))
                top.push_back(k);
    }
    SortKeys(top);
    FRoot.Kids.reserve(top.size());
    for (uint64_t k : top) {
        auto node = std::make_unique<TNode>();
        node->Key = k;
        node->Parent = &FRoot;
        // Row is the node's position among its siblings; IndexOf and parent() rely on it.
        node->Row = int(FRoot.Kids.size());
        FRoot.Kids.push_back(std::move(node));
    }
    FNodeCount = int(FRoot.Kids.size());
}

void TTagTreeModel::SortKeys(std::vector<uint64_t>& AKeys) const {
    if (AKeys.size() < 2)
        return;
    // Sort keys once per name rather than a locale-aware comparison per step: a tag can have
    // thousands of children.
    QCollator collator;
    std::vector<std::pair<QCollatorSortKey, uint64_t>> items;
    items.reserve(AKeys.size());
    for (uint64_t k : AKeys) {
        const TTag::Ptr tag = FTags.Tag(k);
        items.emplace_back(collator.sortKey(tag ? tag->DisplayName() : QString()), k);
    }
    // The sort is stable, so equal names keep collection order. A missing tag sorts under the
    // empty name.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < items.size(); ++i)
        AKeys[i] = items[i].second;
}

std::vector<uint64_t> TTagTreeModel::ChildKeys(uint64_t AParentKey) const {
    std::vector<uint64_t> keys;
    const auto it = FChildIndex.constFind(AParentKey);
    if (it == FChildIndex.cend())
        return keys;
    keys.reserve(it->size());
    for (uint64_t k : *it)
        if (!FCut.contains(k))
            keys.push_back(k);
    return keys;
}

// Called from const model functions such as index and rowCount the first time a node's rows are
// asked for. No beginInsertRows is sent, because views have not seen these rows yet.
void TTagTreeModel::MakeKids(TNode& ANode) const {
    if (ANode.KidsMade)
        return;
    ANode.KidsMade = true;
    std::vector<uint64_t> keys = ChildKeys(ANode.Key);
    SortKeys(keys);
    ANode.Kids.reserve(keys.size());
    for (uint64_t k : keys) {
        auto node = std::make_unique<TNode>();
        node->Key = k;
        node->Parent = &ANode;
        node->Row = int(ANode.Kids.size());
        ANode.Kids.push_back(std::move(node));
    }
    FNodeCount += int(keys.size());
}

TTagTreeModel::TNode* TTagTreeModel::NodeOf(const QModelIndex& AIndex) const {
    // An invalid index stands for the root; a valid one carries its TNode as the internal pointer.
    return AIndex.isValid() ? static_cast<TNode*>(AIndex.internalPointer()) : &FRoot;
}

QModelIndex TTagTreeModel::IndexOf(TNode* ANode) const {
    if (!ANode || ANode == &FRoot)
        return {};
    return createIndex(ANode->Row, 0, ANode);
}

QModelIndex TTagTreeModel::index(int ARow, int AColumn, const QModelIndex& AParent) const {
    if (AColumn != 0 || ARow < 0)
        return {};
    TNode* p = NodeOf(AParent);
    MakeKids(*p);
    if (ARow >= int(p->Kids.size()))
        return {};
    return createIndex(ARow, 0, p->Kids[size_t(ARow)].get());
}

QModelIndex TTagTreeModel::parent(const QModelIndex& AChild) const {
    if (!AChild.isValid())
        return {};
    return IndexOf(NodeOf(AChild)->Parent);
}

int TTagTreeModel::rowCount(const QModelIndex& AParent) const {
    if (AParent.isValid() && AParent.column() != 0)
        return 0;
    TNode* p = NodeOf(AParent);
    MakeKids(*p);
    return int(p->Kids.size());
}

int TTagTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

// Answers from the child index without making the rows, so a view can draw expanders without
// building every level.
bool TTagTreeModel::hasChildren(const QModelIndex& AParent) const {
    TNode* p = NodeOf(AParent);
    if (p->KidsMade)
        return !p->Kids.empty();
    const auto it = FChildIndex.constFind(p->Key);
    if (it == FChildIndex.cend())
        return false;
    return std::any_of(it->begin(), it->end(), [&](uint64_t k) { return !FCut.contains(k); });
}

uint64_t TTagTreeModel::KeyAt(const QModelIndex& AIndex) const {
    return AIndex.isValid() ? NodeOf(AIndex)->Key : 0;
}

TTag::Ptr TTagTreeModel::TagAt(const QModelIndex& AIndex) const {
    const uint64_t key = KeyAt(AIndex);
    return key ? FTags.Tag(key) : nullptr;
}

int TTagTreeModel::NoteCountOf(TNode& ANode) const {
    // A negative count means not yet counted. RefreshNode resets it, and without a note manager
    // the count is 0.
    if (ANode.NoteCount < 0)
        ANode.NoteCount = FNotes ? int(FNotes->IdxNoteTagsByTag.Lookup(ANode.Key).size()) : 0;
    return ANode.NoteCount;
}

void TTagTreeModel::SetLineCache(bool AOn) {
    FLineCacheOn = AOn;
    // The cache is keyed by node address, so once it is off it is emptied rather than kept stale.
    if (!AOn)
        FLineCache = {};
}

QString TTagTreeModel::TagsLineOf(const TNode& ANode) const {
    if (FLineCacheOn)
        if (const auto it = FLineCache.constFind(&ANode); it != FLineCache.cend())
            return *it;
    const TTag::Ptr tag = FTags.Tag(ANode.Key);
    const QString name = tag ? tag->DisplayName() : QString();
    QString line;
    // Built from this tree's own nodes. For example, a row "Q3" under "Projects" under top row
    // "Work" reads "Work.Projects.Q3". Below a top key the top tag's line is the prefix, and a
    // top-level row of the full tree takes the tag's own line.
    if (ANode.Parent != &FRoot)
        line = TagsLineOf(*ANode.Parent) + QLatin1Char('.') + name;
    else if (FTopKey != 0)
        line = FTopLine + QLatin1Char('.') + name;
    else
        line = tag ? tag->GetTagsLine() : name;
    if (FLineCacheOn)
        FLineCache.insert(&ANode, line);
    return line;
}

QString TTagTreeModel::NodeText(const QModelIndex& AIndex) const {
    if (!AIndex.isValid())
        return {};
    TNode* node = NodeOf(AIndex);
    const TTag::Ptr tag = FTags.Tag(node->Key);
    if (!tag)
        return QStringLiteral("?");
    return TTagVM::NodeText(tag->DisplayName(), NoteCountOf(*node));
}

QVariant TTagTreeModel::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid())
        return {};
    TNode* node = NodeOf(AIndex);
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return NodeText(AIndex);
    case Qt::EditRole: {
        const TTag::Ptr tag = FTags.Tag(node->Key);
        return tag ? tag->DisplayName() : QString();
    }
    case Qt::ToolTipRole:
    case TagsLineRole:
        return TagsLineOf(*node);
    case FilterRole:
        // Lower-cased here because SetFilterText receives lower-cased text and the proxy compares
        // case-sensitively.
        return TagsLineOf(*node).toLower();
    case KeyRole:
        return QVariant::fromValue<qulonglong>(node->Key);
    case NoteCountRole:
        return NoteCountOf(*node);
    case Qt::DecorationRole:
    case ColorRole: {
        const TTag::Ptr tag = FTags.Tag(node->Key);
        // ColorRole gives an invalid QColor for a tag without colour, while the decoration stays
        // as a transparent swatch.
        const QColor c = tag ? SwatchColor(tag->GetColor()) : QColor();
        // Without a colour the swatch stays, empty, so that the names line up.
        if (!c.isValid() && ARole == Qt::DecorationRole)
            return QColor(Qt::transparent);
        return c;
    }
    case Qt::CheckStateRole:
        if (FCheckBoxes)
            return node->Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TTagTreeModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
    if (!AIndex.isValid() || ARole != Qt::CheckStateRole || !FCheckBoxes)
        return false;
    // Any value other than Qt::Checked, including partly checked, unchecks the node.
    NodeOf(AIndex)->Checked = AValue.toInt() == Qt::Checked;
    Q_EMIT dataChanged(AIndex, AIndex, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TTagTreeModel::flags(const QModelIndex& AIndex) const {
    // The empty area below the rows accepts drops.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (FCheckBoxes)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void TTagTreeModel::RefreshNode(const QModelIndex& AIndex) {
    if (!AIndex.isValid())
        return;
    // The count is forgotten and is read again the next time the row is painted.
    NodeOf(AIndex)->NoteCount = -1;
    Q_EMIT dataChanged(AIndex, AIndex);
}

QModelIndex TTagTreeModel::IndexOfKey(uint64_t AKey) const {
    const TTag::Ptr tag = AKey ? FTags.Tag(AKey) : nullptr;
    if (!tag || !tag->IsLive())
        return {};
    // Down the tag's own chain from the top: one level of children at a time.
    const std::vector<TTag*> path = tag->PathToRoot();
    TNode* cur = &FRoot;
    // Walks from the chain's top down. Ancestors above a top key are not rows, so the walk stays
    // at the root while they go by. For example, with top key Work, the chain Work, Projects, Q3
    // skips Work and then finds Projects and Q3.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        MakeKids(*cur);
        const uint64_t k = (*it)->Key();
        const auto found =
            std::find_if(cur->Kids.begin(), cur->Kids.end(), [k](const auto& n) { return n->Key == k; });
        if (found != cur->Kids.end())
            cur = found->get();
        else if (cur != &FRoot)
            return {}; // below a node that is not its parent: not in this tree
    }
    if (cur != &FRoot && cur->Key == AKey)
        return IndexOf(cur);
    // A chain that ends in a cycle may enter the tree anywhere along the cycle: search it all.
    if (path.back()->ParentId() == 0)
        return {};
    // Depth-first over the whole tree in row order, making every level on the way.
    std::vector<TNode*> stack{&FRoot};
    while (!stack.empty()) {
        TNode* n = stack.back();
        stack.pop_back();
        if (n != &FRoot && n->Key == AKey)
            return IndexOf(n);
        MakeKids(*n);
        for (auto k = n->Kids.rbegin(); k != n->Kids.rend(); ++k)
            stack.push_back(k->get());
    }
    return {};
}

QModelIndex TTagTreeModel::AddNode(TTag& ATag) {
    if (!ATag.IsLive())
        return {};
    if (const QModelIndex existing = IndexOfKey(ATag.Key()); existing.isValid())
        return existing;
    const uint64_t parentKey = ATag.ParentId();
    // Recorded in the child index, without duplicates, so a parent whose rows are made later
    // includes it.
    auto& siblings = FChildIndex[parentKey];
    if (std::find(siblings.begin(), siblings.end(), ATag.Key()) == siblings.end())
        siblings.push_back(ATag.Key());
    TNode* parent = nullptr;
    if (parentKey == FTopKey)
        parent = &FRoot;
    else
        parent = NodeOf(IndexOfKey(parentKey));
    // A parent missing from the tree maps to the root, which is refused unless the parent is the
    // top key.
    if (!parent || (parent == &FRoot && parentKey != FTopKey))
        return {};
    // The parent's rows are not made yet: MakeKids will include the new key when they are first
    // asked for, as IndexOfKey below does.
    if (!parent->KidsMade) {
        // Its children come when it opens; the expander appears now.
        if (parent != &FRoot)
            Q_EMIT dataChanged(IndexOf(parent), IndexOf(parent));
        return IndexOfKey(ATag.Key());
    }
    QCollator collator;
    const QCollatorSortKey name = collator.sortKey(ATag.DisplayName());
    int row = 0;
    // Inserted before the first sibling whose collated name sorts after the new one, so equal
    // names go last. For example, "Beta" among "Alpha" and "Gamma" takes row 1.
    while (row < int(parent->Kids.size())) {
        const TTag::Ptr sibling = FTags.Tag(parent->Kids[size_t(row)]->Key);
        if (name < collator.sortKey(sibling ? sibling->DisplayName() : QString()))
            break;
        ++row;
    }
    beginInsertRows(IndexOf(parent), row, row);
    auto node = std::make_unique<TNode>();
    node->Key = ATag.Key();
    node->Parent = parent;
    parent->Kids.insert(parent->Kids.begin() + row, std::move(node));
    // The rows from the insertion point on shift by one, and their Row fields follow.
    for (int i = row; i < int(parent->Kids.size()); ++i)
        parent->Kids[size_t(i)]->Row = i;
    ++FNodeCount;
    endInsertRows();
    return index(row, 0, IndexOf(parent));
}

// ---------------------------------------------------------------------------------------------
// TvqTagTree

TvqTagTree::TvqTagTree(TTagMgr& ATags, TNoteMgr* ANotes, QObject* AParent)
    : QObject(AParent), FModel(new TTagTreeModel(ATags, ANotes, this)),
      FProxy(new QSortFilterProxyModel(this)) {
    // Recursive filtering keeps the ancestors of matching rows. Matching is case-sensitive on
    // FilterRole, which is already lower-cased. Dynamic filtering is off, so the proxy does not
    // filter again on each source change such as a refreshed note count.
    FProxy->setRecursiveFilteringEnabled(true);
    FProxy->setFilterRole(TTagTreeModel::FilterRole);
    FProxy->setFilterCaseSensitivity(Qt::CaseSensitive);
    FProxy->setDynamicSortFilter(false);
    FProxy->setSourceModel(FModel);
    FSelection = new QItemSelectionModel(FProxy, this);
    connect(FSelection, &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT SelectedTagChanged(SelectedKey()); });
}

TvqTagTree::~TvqTagTree() = default;

void TvqTagTree::SetFilterText(const QString& ALower) {
    FFilter = ALower;
    // The cache is on only while the proxy asks each row's FilterRole, so each ancestor's line is
    // built once for the whole pass.
    FModel->SetLineCache(true);
    FProxy->setFilterFixedString(ALower);
    FModel->SetLineCache(false);
}

QModelIndex TvqTagTree::ProxyIndexOfKey(uint64_t AKey) const {
    const QModelIndex source = FModel->IndexOfKey(AKey);
    return source.isValid() ? FProxy->mapFromSource(source) : QModelIndex();
}

uint64_t TvqTagTree::SelectedKey() const {
    const QModelIndexList rows = FSelection->selectedRows(0);
    return rows.isEmpty() ? 0 : FModel->KeyAt(FProxy->mapToSource(rows.front()));
}

TTag::Ptr TvqTagTree::SelectedTag() const {
    const uint64_t key = SelectedKey();
    return key ? FModel->TagMgr().Tag(key) : nullptr;
}

void TvqTagTree::ClearSelection() {
    // Blocked so that clearing raises no SelectedTagChanged. The same holds for SelectKey's own
    // selection below.
    const QSignalBlocker block(FSelection);
    FSelection->clear();
}

bool TvqTagTree::SelectKey(uint64_t AKey) {
    if (AKey == 0) {
        ClearSelection();
        return true;
    }
    const QModelIndex index = ProxyIndexOfKey(AKey);
    // False when the key is not in the tree or the filter hides its row.
    if (!index.isValid())
        return false;
    {
        const QSignalBlocker block(FSelection);
        FSelection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // RevealRequested carries the proxy index of the row just selected.
    Q_EMIT RevealRequested(index);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TTagVM

// What answering tag lines keeps between keystrokes: valid while the tag collection's change
// stamp is the one it was built at.
struct TTagVM::TCandidateCache {
    // A weak pointer, so the cache does not keep the collection alive and notices when the
    // collection is replaced.
    std::weak_ptr<TvqDOCollection> Collection;
    uint64_t Stamp = 0;
    bool IndexBuilt = false;
    TTagMgr::TChildIndex ChildIndex;
    // The tag of each tags line asked for (null: the line names none), and its level.
    QHash<QString, std::pair<TTag::Ptr, int>> Lines;
};

TTagVM::TTagVM() = default;

TTagVM::~TTagVM() = default;

TTagVM::TCandidateCache& TTagVM::CandidateCache(TTagMgr& ATags) {
    if (!FCandidateCache)
        FCandidateCache = std::make_unique<TCandidateCache>();
    TCandidateCache& cache = *FCandidateCache;
    const std::shared_ptr<TvqDOCollection> tags = ATags.Tags;
    // A different collection or a new change stamp invalidates the index and every remembered
    // line.
    if (cache.Collection.lock() != tags || cache.Stamp != tags->ChangeStamp()) {
        cache.Collection = tags;
        cache.Stamp = tags->ChangeStamp();
        cache.IndexBuilt = false;
        cache.ChildIndex.clear();
        cache.Lines.clear();
    }
    return cache;
}

void TTagVM::OnGetInplaceTags(TTagMgr& ATags, TTagLineVM& ALine, const QString& AFilter) {
    TCandidateCache& cache = CandidateCache(ATags);
    // The filter is passed on lower-cased. An empty line asks for level 1 with no parent tag.
    const QString filter = AFilter.toLower();
    const QString& line = ALine.TagsLine();
    TTag* top = nullptr;
    int level = 1;
    if (!line.isEmpty()) {
        auto it = cache.Lines.find(line);
        if (it == cache.Lines.end()) {
            TTag::Ptr tag = ATags.Tags->TagByTagsLine(line);
            const int tagLevel = tag ? tag->Level() : 0;
            // Misses are remembered too, as a null tag, so an unknown line is not looked up again
            // at each key.
            it = cache.Lines.insert(line, {std::move(tag), tagLevel});
        }
        if (!it->first) {
            // A line that names no tag gets no candidates.
            ALine.SetInplaceTagList({});
            return;
        }
        top = it->first.get();
        // Candidates come from the level below the line's tag.
        level = it->second + 1;
    }
    if (!cache.IndexBuilt) {
        // The child index is copied once per change stamp rather than at each keystroke.
        cache.ChildIndex = ATags.ChildIndex();
        cache.IndexBuilt = true;
    }
    QStringList candidates;
    TTagMgr::AllChildsFiltered(cache.ChildIndex, top, filter, level, candidates);
    ALine.SetInplaceTagList(candidates);
}

TTagVM& TTagVM::Instance() {
    // A function-local static, created on first use.
    static TTagVM instance;
    return instance;
}

QString TTagVM::NodeText(const QString& ADisplayName, int ANoteCount) {
    // For example, "Work" with 3 notes reads "Work  (3 notes)", with "notes" translated. A count
    // of 0 or less shows the name alone.
    if (ANoteCount <= 0)
        return ADisplayName;
    return ADisplayName + QStringLiteral("  (") + QString::number(ANoteCount) + QLatin1Char(' ') +
           t(QStringLiteral("notes")) + QLatin1Char(')');
}

void TTagVM::BuildTree(TvqTagTree& ATree, TTag* ACurrent, bool AIncludeHidden) {
    ATree.ClearSelection();
    ATree.Model().SetCheckBoxes(ATree.CheckBoxesAllowed());
    // The full tree, from top key 0; the current tag is selected afterwards without raising
    // SelectedTagChanged.
    ATree.Model().Fill(0, AIncludeHidden);
    if (ACurrent)
        ATree.SelectKey(ACurrent->Key());
}

void TTagVM::BuildTree(TvqTagTree& ATree, TTag* ATop, bool AIncludeHidden, TTag* ACurrent) {
    if (!ATop) {
        BuildTree(ATree, ACurrent, AIncludeHidden);
        return;
    }
    ATree.ClearSelection();
    // The tree under ATop: its rows are ATop's children.
    ATree.Model().Fill(ATop->Key(), AIncludeHidden);
    if (ACurrent)
        ATree.SelectKey(ACurrent->Key());
}

QModelIndex TTagVM::BuildNode(TvqTagTree& ATree, TTag& ATag) {
    return ATree.Model().AddNode(ATag);
}

void TTagVM::RefreshNode(TvqTagTree& ATree, uint64_t AKey) {
    ATree.Model().RefreshNode(ATree.Model().IndexOfKey(AKey));
}

void TTagVM::FilterTree(TvqTagTree& ATree, const QString& AText) {
    ATree.ClearSelection();
    ATree.SetFilterText(AText.toLower());
    Q_EMIT ATree.ExpandAllRequested();
    const QString filter = ATree.Filter();
    // An empty filter shows everything and selects nothing.
    if (filter.isEmpty())
        return;
    // The first node in tree order whose own tags line matches (its ancestors are shown only
    // because of it).
    QSortFilterProxyModel& proxy = ATree.Proxy();
    std::vector<QModelIndex> stack;
    for (int r = proxy.rowCount() - 1; r >= 0; --r)
        stack.push_back(proxy.index(r, 0));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        // The first row in tree order whose own lower-cased line contains the filter. For example,
        // with "proj", the row "Work" is shown only as an ancestor, and "Work.Projects" is the one
        // selected.
        if (i.data(TTagTreeModel::FilterRole).toString().contains(filter)) {
            ATree.SelectKey(i.data(TTagTreeModel::KeyRole).toULongLong());
            return;
        }
        for (int r = proxy.rowCount(i) - 1; r >= 0; --r)
            stack.push_back(proxy.index(r, 0, i));
    }
}

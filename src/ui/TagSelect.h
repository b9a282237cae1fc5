#pragma once

// TfTagSelect: the window that asks for a tag ("Add a tag" of the result list, the grabber).
// The tag tree without hidden root tags and without check boxes over the Select and Cancel
// buttons; Enter selects, Esc cancels, a double click selects.
//
//   TfTagSelect select(tagMgr, &noteMgr, parentWindow);
//   if (TTag::Ptr tag = select.SelectTag(nullptr)) ...

#include "model/TagDO.h"

#include <QDialog>

class TNoteMgr;
class TTagMgr;
class TvqTagTreeView;

class TfTagSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize WindowSize{349, 480};

    TfTagSelect(TTagMgr& ATags, TNoteMgr* ANotes, QWidget* AParent = nullptr);
    ~TfTagSelect() override;

    // The whole tree, or the tree below ATop; the tree is filled again at each call. Modal. The
    // selected tag when closed with Select; null when cancelled or when nothing is selected.
    TTag::Ptr SelectTag(TTag* ATop);
    TvqTagTreeView* TreeView() const { return FTree; }
    // The tag selected now (null: none).
    TTag::Ptr CurrentTag() const;

private:
    TTagMgr& FTags;
    TvqTagTreeView* FTree;
};

#include "model/ResourceFileTxn.h"

#include "core/FileOps.h"

#include <QFileInfo>

IFileOps& TResourceFileTxn::Ops() const {
    return FOps ? *FOps : VqLocalFileOps();
}

void TResourceFileTxn::Moved(const QString& AFrom, const QString& ATo) {
    FActions.push_back({akMoved, AFrom, ATo});
}

void TResourceFileTxn::Copied(const QString& ATo) {
    FActions.push_back({akCopied, ATo, {}});
}

bool TResourceFileTxn::ReplaceWithCopy(const QString& ASource, const QString& ATarget) {
    IFileOps& ops = Ops();
    QString backup;
    if (ops.Exists(ATarget)) {
        // The old content stays beside the target, under a name no file has, until the commit.
        for (int i = 0; backup.isEmpty() || ops.Exists(backup); ++i)
            backup = ATarget + QStringLiteral(".vqold") + (i ? QString::number(i) : QString());
        if (!ops.Rename(ATarget, backup))
            return false;
    } else if (!ops.MakePath(QFileInfo(ATarget).absolutePath())) {
        return false;
    }
    if (!ops.CopyFile(ASource, ATarget)) {
        ops.RemoveFile(ATarget);
        if (!backup.isEmpty())
            ops.Rename(backup, ATarget);
        return false;
    }
    FActions.push_back({akReplaced, ATarget, backup});
    return true;
}

void TResourceFileTxn::DeleteOnCommit(const QString& APath) {
    FActions.push_back({akDelete, APath, {}});
}

void TResourceFileTxn::Commit() {
    IFileOps& ops = Ops();
    for (const TAction& a : FActions) {
        if (a.Kind == akDelete && ops.Exists(a.A))
            ops.RemoveFile(a.A);
        else if (a.Kind == akReplaced && !a.B.isEmpty())
            ops.RemoveFile(a.B);
    }
    FActions.clear();
}

bool TResourceFileTxn::Rollback() {
    IFileOps& ops = Ops();
    bool ok = true;
    for (auto it = FActions.rbegin(); it != FActions.rend(); ++it) {
        switch (it->Kind) {
        case akMoved:
            if (ops.Exists(it->B) && !ops.Exists(it->A))
                ok = VqMovePath(ops, it->B, it->A) && ok;
            break;
        case akCopied:
            if (ops.Exists(it->A))
                ok = ops.RemoveFile(it->A) && ok;
            break;
        case akReplaced:
            if (ops.Exists(it->A))
                ok = ops.RemoveFile(it->A) && ok;
            if (!it->B.isEmpty())
                ok = ops.Rename(it->B, it->A) && ok;
            break;
        case akDelete:
            break;
        }
    }
    FActions.clear();
    return ok;
}

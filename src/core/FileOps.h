#pragma once

// The file-system operations of the knowledge model (tag folders, library files) go through one
// small interface, so tests can make any step fail and see that nothing is lost.
//
// VqMovePath moves a file or a folder: a plain rename when the file system allows it; otherwise
// (another file system, or a rename refused) a copy, a check that every copied file has the
// source's size and bytes, and only then the deletion of the source. A copy that fails is
// removed again, so the source stays the only copy.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class IFileOps {
public:
    virtual ~IFileOps() = default;
    virtual bool Exists(const QString& APath) const = 0; // file or folder
    virtual bool IsDir(const QString& APath) const = 0;
    virtual bool MakePath(const QString& APath) = 0; // creates missing parent folders too
    virtual bool Rename(const QString& AFrom, const QString& ATo) = 0;
    virtual bool CopyFile(const QString& AFrom, const QString& ATo) = 0; // never overwrites
    virtual bool SameContent(const QString& AFile1, const QString& AFile2) const = 0;
    virtual bool RemoveFile(const QString& APath) = 0;
    virtual bool RemoveDir(const QString& APath) = 0; // an empty folder only
    // Names of the entries of a folder (files and folders, hidden ones included).
    virtual QStringList Entries(const QString& ADir) const = 0;
};

// The real file system.
class TLocalFileOps : public IFileOps {
public:
    bool Exists(const QString& APath) const override;
    bool IsDir(const QString& APath) const override;
    bool MakePath(const QString& APath) override;
    bool Rename(const QString& AFrom, const QString& ATo) override;
    bool CopyFile(const QString& AFrom, const QString& ATo) override;
    bool SameContent(const QString& AFile1, const QString& AFile2) const override;
    bool RemoveFile(const QString& APath) override;
    bool RemoveDir(const QString& APath) override;
    QStringList Entries(const QString& ADir) const override;
};

// One process-wide real instance.
IFileOps& VqLocalFileOps();

// Moves AFrom (file or folder) to ATo, which must not exist; its parent folder is created. On
// failure returns false with the reason in AError, and AFrom is left as it was. When the move has
// to copy, AOnCopied runs once the copy is complete and checked, before the source is removed,
// so a journal can record which of the two is whole.
bool VqMovePath(IFileOps& AOps, const QString& AFrom, const QString& ATo, QString* AError = nullptr,
                const std::function<void()>& AOnCopied = {});
// Deletes a file or a folder with everything in it; false when something stayed.
bool VqRemoveTree(IFileOps& AOps, const QString& APath);
// True when the folder exists and has no entry.
bool VqIsDirEmpty(const IFileOps& AOps, const QString& ADir);

// True when APath, once cleaned, lies strictly inside ABase (also cleaned). Both absolute.
bool VqIsPathInside(const QString& ABase, const QString& APath);

// Writes AData to APath through a temporary file that is flushed to the disk and renamed over
// APath, so a crash leaves either the old file or the new one. False on failure.
bool VqWriteFileDurably(const QString& APath, const QByteArray& AData);
// The same without the flush: a killed process leaves the old file or the new one, and only a
// power cut can lose the new one.
bool VqWriteFileAtomically(const QString& APath, const QByteArray& AData);
// Flushes an open file's data to the disk.
bool VqSyncFile(int AHandle);
// Flushes every file written on the file system that holds APath (a file or a folder): one call
// for a batch of new files instead of one per file. Where the system has no such call, true.
bool VqSyncFileSystem(const QString& APath);

// Crash tests: a count of the steps of one kind that kills the process (SIGKILL, no clean-up) at
// step N when the environment variable it is named after holds N. Nothing otherwise.
//
//   static TvqKillSwitch kill("VQ_KILL_AT_BULK_NOTE");
//   kill.Step();
class TvqKillSwitch {
public:
    explicit TvqKillSwitch(const char* AVariable);
    void Step();

private:
    long FKillAt = 0;
    std::atomic<long> FSteps{0};
};

// The switch VQ_KILL_AT_FILE_STEP: one step before each change to the file system (a rename,
// copy, removal, folder creation or journal write). Every changing file operation calls it.
void VqFileStep();

// Reads a whole file that is a regular file of at most AMaxBytes. Devices, FIFOs, sockets and
// folders are refused at once with "not a regular file" (reading them would block or never end);
// a larger file with "the file is too large". False with the reason in AError.
bool VqReadRegularFile(const QString& APath, qint64 AMaxBytes, QByteArray& AOut, QString& AError);
// True when APath names a regular file (symbolic links followed).
bool VqIsRegularFile(const QString& APath);

#pragma once

// Synchronisation as the cli commands see it: one manager and one host a process, for the
// installation of --base. Every library the commands open publishes its saves while this device
// is synchronised, as the program does.

#include "app/cli/CliRegistry.h"

class TNoteLibrary;
class TSyncLibraryHost;
class TSyncMgr;

TSyncMgr& CliSyncMgr(const TCliContext& ACtx);
TSyncLibraryHost& CliSyncHost(const TCliContext& ACtx);
// Called by the library's bring-up: the file channels report to the manager; once open, the host
// spans the library and turns the channels on when synchronised.
void CliSyncLibraryCreated(const TCliContext& ACtx, TNoteLibrary& ALib);
void CliSyncLibraryOpened(const TCliContext& ACtx, TNoteLibrary& ALib);
void CliSyncLibraryClosing(TNoteLibrary& ALib);

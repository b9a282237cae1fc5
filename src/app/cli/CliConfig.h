#pragma once

#include "app/cli/CliRegistry.h"

class TAppConfig;
class TLocaleMgr;

// The configuration every command works on: the portable installation of --base DIR (made when
// DIR/Bin/Config.ini is missing), else the installation of this program, as VqNotes finds it.
// Created on first use, one a process.
TAppConfig& CliAppConfig(const TCliContext& ACtx);
// The language manager of that installation's resources, as the program makes it. One a process.
TLocaleMgr& CliLocaleMgr(const TCliContext& ACtx);
// Drops both, once nothing uses them. A process that opens more than one installation (a test) calls
// it between them: the language manager answers every translation of the process while it lives,
// so a kept one would translate the next installation's texts into the first one's language.
void CliReleaseConfig();

// Called once the global options are read: prepares the installation of --base DIR. Returns an
// exit code other than cliOK on failure (after printing the reason).
int CliPrepareBase(TCliContext& ACtx);

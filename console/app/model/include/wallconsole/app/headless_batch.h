#pragma once
// The command line's batch actions without windows (no display: cron, ssh):
// the same executor on a document, messages on standard error.
#include "wallconsole/command_line.h"

// Runs the batch; the process's exit status: 0 only when it succeeded.
int RunHeadlessBatch(const CWallConsoleCommandLineInfo& info);
// Writes "wallconsole: <text>" on standard error.
void PrintConsoleMessage(const CString& text);

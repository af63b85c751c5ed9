// One running copy per user: an exclusive lock on a file named after the instance name.
#pragma once

#include <string>

// Takes the lock on $XDG_RUNTIME_DIR/<name>.lock (/tmp/<name>-<uid>.lock without a runtime
// folder) and keeps it for the life of the process; the lock goes with the process, however it
// ends, and is not passed on to programs it starts. Returns false only when another process
// holds the lock; when the lock file cannot be opened at all the program is let run.
bool AcquireSingleInstance(const char* name);

// The lock file for a name.
std::string SingleInstanceLockPath(const char* name);

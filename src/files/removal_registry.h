// The names of new files that must go when a signal ends the process: one
// table for the whole process, in which the edits of every thread put the
// name their new file has while it has one, and which the signal handlers and
// the exit walk. Only a named new file needs it (the fallback beside the
// original, and the temporary name between link and rename); an unnamed one
// goes with the process by itself.

#ifndef FILES_REMOVAL_REGISTRY_H_
#define FILES_REMOVAL_REGISTRY_H_

// Claims a slot for `name` in the directory `directoryFd`, which must stay
// open until the slot is released. The file is not removed before armRemoval.
// Returns the slot, or -1 when every slot is taken (a signal then leaves that
// file behind). Thread-safe.
int claimRemoval(int directoryFd, const char* name);

// From now on a signal or the exit removes the slot's file. Thread-safe.
void armRemoval(int slot);

// Gives the slot up, once its file is gone or renamed; waits while a handler
// is removing it. A slot of -1 is ignored. Thread-safe.
void releaseRemoval(int slot);

// Removes the file of every armed slot. Async-signal-safe.
void removeArmedFiles();

// Once for the process: handlers for the signals that end it (those that are
// ignored stay ignored) that remove the armed files and then give the signal
// to the action it had before, and the same removal at exit. Called after
// any other handlers are installed, so that it runs first. Thread-safe.
void installRemovalHandlers();

#endif  // FILES_REMOVAL_REGISTRY_H_

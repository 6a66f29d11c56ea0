// One in-place edit of one file: the original locked and open for reading,
// and the new file that replaces it once its content is complete. Each edit
// is an object of its own, so edits of different files may run on different
// threads at once; only the names a signal must remove are shared, in the
// process's removal registry (files/removal_registry.h).
//
// The new file is unnamed (O_TMPFILE in the original's directory) until the
// commit links it to a temporary name and renames it over the original, so a
// process killed on the way leaves nothing. Where the file system has no
// unnamed files, it is `.NAME.strrep-XXXXXX` beside the original, mode 0600
// until the commit. Either way it gets the original's owner, group, ACL,
// extended attributes and permission bits (files/attribute_copy.h).
//
// The order of an edit:
//
//   InPlaceEdit edit;
//   edit.open(name);                 // locate, open, lock
//   read edit.originalFd();
//   edit.createReplacement();        // the new file, with owner, group, ACL
//   write edit.replacementFd();
//   edit.finishReplacement();        // attributes, permission bits, sync
//   edit.commit();                   // the original is replaced
//
// Any step's failure leaves the original as it was; the new file goes when
// the edit is abandoned or destroyed.

#ifndef FILES_IN_PLACE_EDIT_H_
#define FILES_IN_PLACE_EDIT_H_

#include <limits.h>
#include <sys/stat.h>

#include "files/file_result.h"

class InPlaceEdit {
 public:
  InPlaceEdit() = default;
  // Abandons a new file that was not committed and releases the lock.
  ~InPlaceEdit();
  InPlaceEdit(const InPlaceEdit&) = delete;
  InPlaceEdit& operator=(const InPlaceEdit&) = delete;

  // Locates the regular file `name` names (a symbolic link's target; the link
  // stays), opens it for reading and takes an exclusive flock on it, waiting
  // for an edit of another process or thread that holds it. Once it holds the
  // lock, checks that the name still names the locked file; if another edit
  // replaced it meanwhile, locks the file the name names now, and so on, so
  // that edits of one file queue and each edits the result of the one before.
  // On a file system that gives no such lock (NFS to a reader, say) the edit
  // goes on without it; the commit's change check still stops a second edit.
  FileResult open(const char* name);

  // The locked original, open for reading; -1 before open succeeds.
  int originalFd() const { return originalFd_; }
  // Its status once locked: what the commit compares against.
  const struct stat& original() const { return original_; }

  // Makes the new file, empty and open for writing, with the original's
  // owner, group and ACL (files/attribute_copy.h) and permission bits 0600.
  FileResult createReplacement();
  // The new file; -1 when there is none.
  int replacementFd() const { return replacementFd_; }
  // Whether the new file has a name in the directory now: the fallback's
  // name, or the temporary name the commit gives an unnamed file.
  bool replacementNamed() const { return named_; }
  // The temporary name while there is one, for tests; empty otherwise.
  const char* temporaryName() const { return temporaryName_; }

  // Once the content is written: copies the extended attributes and the
  // permission bits, and syncs the new file.
  FileResult finishReplacement();

  // Gives the new file its temporary name (linkat) where it has none, closes
  // it, checks that the name still names the original as it was when locked
  // (device, inode, size and change time; kChanged if not), and renames the
  // new file over it. Then syncs the directory where it can be opened for
  // reading (a directory with search and write permission alone cannot be).
  // On failure the new file is removed and the original stays.
  FileResult commit();

  // Closes and removes the new file; the original stays, still locked.
  void abandon();

 private:
  template <typename MakeName>
  FileResult giveTemporaryName(FileStep step, MakeName makeName);
  void removeTemporaryName();
  void closeAll();

  int directoryFd_ = -1;
  char name_[NAME_MAX + 1] = {};
  int originalFd_ = -1;
  struct stat original_ = {};
  int replacementFd_ = -1;
  // The temporary name in the directory while it exists, and its slot in
  // the removal registry (-1 when the registry was full).
  char temporaryName_[NAME_MAX + 1] = {};
  bool named_ = false;
  int slot_ = -1;
};

#endif  // FILES_IN_PLACE_EDIT_H_

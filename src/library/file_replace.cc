#include "library/file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "files/file_location.h"
#include "files/in_place_edit.h"
#include "files/sparse_file.h"

namespace {

FileOutcome failure(FileOutcome::Subject subject, const std::string& text,
                    const char* name, int error) {
  FileOutcome outcome;
  outcome.subject = subject;
  outcome.message = text + name;
  outcome.error = error;
  return outcome;
}

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

FileOutcome stepFailure(FileOutcome::Subject subject, const std::string& text,
                        const char* name, const FileResult& result) {
  FileOutcome outcome = failure(subject, text, name, result.error);
  if (result.step >= FileStep::kWiderOwner &&
      result.step <= FileStep::kWiderAcl) {
    // The reason is what keeping it would have done, not the errno alone.
    char reason[160];
    outcome.message += ": ";
    outcome.message += fileFailureReason(result, reason, sizeof reason);
    outcome.error = 0;
  }
  return outcome;
}

// The run of a destination that is the source itself: the file locked before
// its first byte is read, a new file written and renamed over it only when
// complete; on any failure the original stays as it was.
FileOutcome replaceInPlace(const char* source, const char* destination,
                           Replacer& replacer, const FileRun& run) {
  using Subject = FileOutcome::Subject;
  const std::string refused =
      std::string("cannot edit ") + destination + " in place";
  InPlaceEdit edit;
  const FileResult opened = edit.open(destination);
  if (!opened.ok()) {
    return stepFailure(Subject::kDestination, refused, "", opened);
  }
  FileOutcome outcome;
  const bool sparseSource = hasHoles(edit.originalFd(), edit.original());
  if (!replacer.prime(edit.originalFd())) {
    if (replacer.readFailed()) {
      return failure(Subject::kSource, "unable to read ", source,
                     replacer.readError());
    }
    return outcome;
  }
  const FileResult created = edit.createReplacement();
  if (!created.ok()) {
    return stepFailure(Subject::kDestination, refused, "", created);
  }
  OutputTarget target;
  target.fd = edit.replacementFd();
  target.sparse = sparseSource;
  const ReplaceResult result = replacer.run(target, run.listener);
  outcome.replacements = result.replacements;
  FileOutcome failed;
  if (result.writeFailed) {
    failed = failure(Subject::kDestination, "unable to write ", destination,
                     result.writeError);
  } else if (result.readFailed) {
    failed =
        failure(Subject::kSource, "unable to read ", source, result.readError);
  } else if (const FileResult finished = edit.finishReplacement();
             !finished.ok()) {
    failed = stepFailure(Subject::kDestination, "unable to write ", destination,
                         finished);
  } else if (const FileResult committed = edit.commit(); !committed.ok()) {
    failed =
        committed.step == FileStep::kChanged
            ? failure(Subject::kSource, source, " changed during the run", 0)
            : stepFailure(Subject::kDestination, "unable to write ",
                          destination, committed);
  } else {
    return outcome;
  }
  edit.abandon();
  failed.replacements = result.replacements;
  return failed;
}

}  // namespace

FileOutcome replaceFileNamed(const char* source, const char* destination,
                             const FileRun& run) {
  using Subject = FileOutcome::Subject;
  Descriptor in(open(source, O_RDONLY | O_CLOEXEC));
  struct stat sourceInfo;
  if (in.get() < 0 || fstat(in.get(), &sourceInfo) != 0) {
    return failure(Subject::kSource, "unable to open ", source, errno);
  }
  if (S_ISDIR(sourceInfo.st_mode)) {
    return failure(Subject::kSource, "unable to open ", source, EISDIR);
  }
  FileOutcome outcome;
  if (run.engine->maxSearchLen() == 0) {
    return outcome;  // no search string can match: no destination is made
  }
  EngineSettings settings;
  settings.threads = run.threads;
  std::unique_ptr<Replacer> replacer(new (std::nothrow)
                                         Replacer(*run.engine, settings));
  if (!replacer || !replacer->allocate()) {
    return failure(Subject::kMemory, "unable to allocate memory for ",
                   "Matcher", ENOMEM);
  }
  struct stat existing;
  if (stat(destination, &existing) == 0 && sameFile(existing, sourceInfo)) {
    if (!S_ISREG(existing.st_mode)) {
      return failure(Subject::kDestination,
                     "source and destination are the same file", "", 0);
    }
    return replaceInPlace(source, destination, *replacer, run);
  }
  const bool sparseSource = hasHoles(in.get(), sourceInfo);
  if (!replacer->prime(in.get())) {
    if (replacer->readFailed()) {
      return failure(Subject::kSource, "unable to read ", source,
                     replacer->readError());
    }
    return outcome;
  }
  // Truncated only once it is open and known not to be the source.
  Descriptor out(
      open(destination, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  struct stat info;
  if (out.get() < 0 || fstat(out.get(), &info) != 0) {
    return failure(Subject::kDestination, "unable to open ", destination,
                   errno);
  }
  if (sameFile(info, sourceInfo)) {
    return failure(Subject::kDestination,
                   "source and destination are the same file", "", 0);
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0 &&
      ftruncate(out.get(), 0) != 0) {
    return failure(Subject::kDestination, "unable to open ", destination,
                   errno);
  }
  OutputTarget target;
  target.fd = out.get();
  target.sparse = sparseSource && S_ISREG(info.st_mode);
  const ReplaceResult result = replacer->run(target, run.listener);
  outcome.replacements = result.replacements;
  const int closed = close(out.release()) == 0 ? 0 : errno;
  if (result.writeFailed || closed != 0) {
    FileOutcome failed =
        failure(Subject::kDestination, "unable to write ", destination,
                result.writeFailed ? result.writeError : closed);
    failed.replacements = result.replacements;
    return failed;
  }
  if (result.readFailed) {
    FileOutcome failed =
        failure(Subject::kSource, "unable to read ", source, result.readError);
    failed.replacements = result.replacements;
    return failed;
  }
  return outcome;
}

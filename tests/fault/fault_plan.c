/* The fault plan: a preload library for the fault-injection tests. It arms one
 * libfiu failure point so that exactly its Nth call fails, or every call from
 * the Nth on (a disk that stays full), and logs every call of that point with
 * the file it acts on and its result, so that the test knows what each
 * position is. It goes first in LD_PRELOAD, ahead of libfiu's POSIX preload
 * library: its wrappers note the file, then call on into libfiu's, which asks
 * the plan whether to fail.
 *
 * Environment:
 *   STRREP_FAULT        POINT:N or POINT:N+; with N = 0 nothing fails and the
 *                       calls are only counted
 *   STRREP_FAULT_ERRNO  errno of a failed call, in decimal; EIO when unset
 *   STRREP_FAULT_LOG    the log file, rewritten by every run
 *
 * Log lines:
 *   call INDEX FAILED SUBJECT RESULT ERRNO   one per call of the point made
 *                                            through a wrapper below
 *   calls CALLS     at exit: every call of the point, wrapped or not
 *
 * The subject is the path of the file (for a descriptor or a stream, what
 * /proc/self/fd shows for it, "DIR/#INODE (deleted)" for an unnamed file; for
 * a name under a directory descriptor, the directory's path, a slash and the
 * name; for an unnamed file being made, the directory's path and "/#new").
 * libfiu has no point for fstat, openat, renameat, linkat, flock, fchmod,
 * fchown or the extended attribute calls, so the plan adds its own:
 * "fault_plan/fstat", "fault_plan/openat", "fault_plan/renameat",
 * "fault_plan/linkat" (its subject is the new name), "fault_plan/flock",
 * "fault_plan/fchmod", "fault_plan/fchown", "fault_plan/fgetxattr",
 * "fault_plan/fsetxattr", "fault_plan/flistxattr" and
 * "fault_plan/fremovexattr". "fault_plan/tmpfile" fails only the openat calls
 * that make an unnamed file (O_TMPFILE), which "fault_plan/openat" fails too.
 *
 * The point is armed in the constructor but counts only from main on: calls
 * made while the C and C++ runtimes start (a C++ runtime linked into the
 * executable takes its emergency exception memory then) are neither counted
 * nor failed. */

#define _GNU_SOURCE
#define FIU_ENABLE 1

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#define FSTAT_POINT "fault_plan/fstat"
#define OPENAT_POINT "fault_plan/openat"
#define RENAMEAT_POINT "fault_plan/renameat"
#define LINKAT_POINT "fault_plan/linkat"
#define FLOCK_POINT "fault_plan/flock"
#define FCHMOD_POINT "fault_plan/fchmod"
#define FCHOWN_POINT "fault_plan/fchown"
#define FGETXATTR_POINT "fault_plan/fgetxattr"
#define FSETXATTR_POINT "fault_plan/fsetxattr"
#define FLISTXATTR_POINT "fault_plan/flistxattr"
#define FREMOVEXATTR_POINT "fault_plan/fremovexattr"
#define TMPFILE_POINT "fault_plan/tmpfile"

static char armedPoint[256];
static long failFrom;  /* the first position to fail; 0 fails none */
static int failOnward; /* every call from failFrom on fails */
static long failErrno = EIO;
static int logFd = -1;

static long calls;      /* calls of the armed point so far */
static int mainEntered; /* whether main has begun: counting starts there */
static int lastFailed;  /* whether the last counted call was failed */

/* The next definition of a symbol, behind this library: libfiu's wrapper or
 * the C library's own. The copy keeps ISO C's object and function pointers
 * apart. */
#define NEXT(name, type, var)             \
  static type var;                        \
  if (var == NULL) {                      \
    void* found = dlsym(RTLD_NEXT, name); \
    memcpy(&var, &found, sizeof var);     \
  }

/* Log output goes through raw system calls, which no wrapper sees and no
 * armed point fails. */
static void logText(const char* text) {
  if (logFd >= 0) {
    syscall(SYS_write, logFd, text, strlen(text));
  }
}

static void describeFd(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long length = syscall(SYS_readlink, link, out, size - 1);
  if (length < 0) {
    snprintf(out, size, "fd:%d", fd);
    return;
  }
  out[length] = '\0';
}

/* A name under a directory descriptor: the directory's path (the working
 * directory's for AT_FDCWD), '/', the name; an absolute name as it is. */
static void describeAt(int dirFd, const char* name, char* out, size_t size) {
  if (name[0] == '/') {
    snprintf(out, size, "%s", name);
    return;
  }
  char directory[4096];
  if (dirFd == AT_FDCWD) {
    long length = syscall(SYS_readlink, "/proc/self/cwd", directory,
                          sizeof directory - 1);
    directory[length < 0 ? 0 : length] = '\0';
  } else {
    describeFd(dirFd, directory, sizeof directory);
  }
  snprintf(out, size, "%s/%s", directory, name);
}

static void describeStream(FILE* stream, char* out, size_t size) {
  if (stream == NULL) {
    snprintf(out, size, "null");
    return;
  }
  describeFd(fileno(stream), out, size);
}

/* Logs the call that the point counted while a wrapper ran, if it did. Spaces
 * in the subject would split the line, so they are shown as '?'. */
static void logCall(long before, const char* subject, long result,
                    int callErrno) {
  if (calls == before) {
    return;
  }
  char line[4096 + 128];
  char clean[4096];
  snprintf(clean, sizeof clean, "%s", subject);
  for (char* c = clean; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\n' || *c == '\t') {
      *c = '?';
    }
  }
  snprintf(line, sizeof line, "call %ld %d %s %ld %d\n", calls, lastFailed,
           clean, result, callErrno);
  logText(line);
}

/* Called right after the call by the wrappers whose subject outlives it: each
 * logs the call if the point counted it, describing the subject only then, and
 * leaves errno as the call set it. */
static void logFdCall(long before, int fd, long result) {
  int callErrno = errno;
  if (calls != before) {
    char subject[4096];
    describeFd(fd, subject, sizeof subject);
    logCall(before, subject, result, callErrno);
  }
  errno = callErrno;
}

static void logStreamCall(long before, FILE* stream, long result) {
  int callErrno = errno;
  if (calls != before) {
    char subject[4096];
    describeStream(stream, subject, sizeof subject);
    logCall(before, subject, result, callErrno);
  }
  errno = callErrno;
}

static void logAtCall(long before, int dirFd, const char* name, long result) {
  int callErrno = errno;
  if (calls != before) {
    char subject[8192];
    describeAt(dirFd, name, subject, sizeof subject);
    logCall(before, subject, result, callErrno);
  }
  errno = callErrno;
}

/* libfiu's question for the armed point: fail this call? */
static int decide(const char* name, int* failnum, void** failinfo,
                  unsigned int* flags) {
  (void)name;
  (void)failnum;
  (void)flags;
  if (!mainEntered) {
    return 0;
  }
  ++calls;
  lastFailed =
      failFrom > 0 && (calls == failFrom || (failOnward && calls > failFrom));
  *failinfo = (void*)failErrno;
  return lastFailed;
}

__attribute__((constructor)) static void armPlan(void) {
  const char* plan = getenv("STRREP_FAULT");
  if (plan == NULL || *plan == '\0') {
    return;
  }
  const char* colon = strrchr(plan, ':');
  if (colon == NULL || (size_t)(colon - plan) >= sizeof armedPoint) {
    return;
  }
  memcpy(armedPoint, plan, (size_t)(colon - plan));
  armedPoint[colon - plan] = '\0';
  char* end;
  failFrom = strtol(colon + 1, &end, 10);
  failOnward = *end == '+';
  const char* number = getenv("STRREP_FAULT_ERRNO");
  if (number != NULL && *number != '\0') {
    failErrno = strtol(number, NULL, 10);
  }
  const char* log = getenv("STRREP_FAULT_LOG");
  if (log != NULL && *log != '\0') {
    logFd =
        (int)syscall(SYS_openat, AT_FDCWD, log,
                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  }
  fiu_init(0);
  fiu_enable_external(armedPoint, 1, (void*)failErrno, 0, decide);
}

__attribute__((destructor)) static void reportCalls(void) {
  if (armedPoint[0] == '\0') {
    return;
  }
  char line[64];
  snprintf(line, sizeof line, "calls %ld\n", calls);
  logText(line);
}

/* main is entered through a trampoline that starts the count. */
typedef int MainFunction(int, char**, char**);
static MainFunction* programMain;

static int enterMain(int argc, char** argv, char** envp) {
  mainEntered = 1;
  return programMain(argc, argv, envp);
}

typedef int StartMain(MainFunction*, int, char**, void (*)(void),
                      void (*)(void), void (*)(void), void*);

int __libc_start_main(MainFunction* main, int argc, char** argv,
                      void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void* stackEnd) {
  NEXT("__libc_start_main", StartMain*, next);
  programMain = main;
  return next(enterMain, argc, argv, init, fini, rtldFini, stackEnd);
}

/* The wrappers: each notes its subject, calls on, and logs. */

typedef int OpenFunction(const char*, int, ...);
typedef FILE* FopenFunction(const char*, const char*);
typedef int StreamFunction(FILE*);
typedef int VfprintfFunction(FILE*, const char*, va_list);
typedef ssize_t ReadFunction(int, void*, size_t);
typedef ssize_t WriteFunction(int, const void*, size_t);
typedef int FtruncateFunction(int, off_t);
typedef int CloseFunction(int);
typedef int FstatFunction(int, struct stat*);
typedef int OpenatFunction(int, const char*, int, ...);
typedef int RenameatFunction(int, const char*, int, const char*);
typedef int FsyncFunction(int);

int open(const char* path, int flags, ...) {
  NEXT("open", OpenFunction*, next);
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  long before = calls;
  int result = next(path, flags, mode);
  int callErrno = errno;
  logCall(before, path, result, callErrno);
  errno = callErrno;
  return result;
}

FILE* fopen(const char* path, const char* mode) {
  NEXT("fopen", FopenFunction*, next);
  long before = calls;
  FILE* result = next(path, mode);
  int callErrno = errno;
  logCall(before, path, result != NULL ? fileno(result) : -1, callErrno);
  errno = callErrno;
  return result;
}

int fclose(FILE* stream) {
  NEXT("fclose", StreamFunction*, next);
  char subject[4096];
  describeStream(stream, subject, sizeof subject);
  long before = calls;
  int result = next(stream);
  int callErrno = errno;
  logCall(before, subject, result, callErrno);
  errno = callErrno;
  return result;
}

int getc(FILE* stream) {
  NEXT("getc", StreamFunction*, next);
  long before = calls;
  int result = next(stream);
  logStreamCall(before, stream, result);
  return result;
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  NEXT("vfprintf", VfprintfFunction*, next);
  long before = calls;
  int result = next(stream, format, args);
  logStreamCall(before, stream, result);
  return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
  NEXT("read", ReadFunction*, next);
  long before = calls;
  ssize_t result = next(fd, buffer, count);
  logFdCall(before, fd, result);
  return result;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  NEXT("write", WriteFunction*, next);
  long before = calls;
  ssize_t result = next(fd, buffer, count);
  logFdCall(before, fd, result);
  return result;
}

int ftruncate(int fd, off_t length) {
  NEXT("ftruncate", FtruncateFunction*, next);
  long before = calls;
  int result = next(fd, length);
  logFdCall(before, fd, result);
  return result;
}

/* The subject is taken before the call: afterwards the descriptor is gone. */
int close(int fd) {
  NEXT("close", CloseFunction*, next);
  char subject[4096];
  describeFd(fd, subject, sizeof subject);
  long before = calls;
  int result = next(fd);
  int callErrno = errno;
  logCall(before, subject, result, callErrno);
  errno = callErrno;
  return result;
}

/* libfiu does not wrap fstat, so the failure is made here. */
int fstat(int fd, struct stat* info) {
  NEXT("fstat", FstatFunction*, next);
  long before = calls;
  int result;
  if (fiu_fail(FSTAT_POINT)) {
    errno = (int)(long)fiu_failinfo();
    result = -1;
  } else {
    result = next(fd, info);
  }
  logFdCall(before, fd, result);
  return result;
}

/* libfiu does not wrap openat, so the failure is made here. */
int openat(int dirFd, const char* path, int flags, ...) {
  NEXT("openat", OpenatFunction*, next);
  mode_t mode = 0;
  const int unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if ((flags & O_CREAT) != 0 || unnamed) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  long before = calls;
  int result;
  if ((unnamed && fiu_fail(TMPFILE_POINT)) || fiu_fail(OPENAT_POINT)) {
    errno = (int)(long)fiu_failinfo();
    result = -1;
  } else {
    result = next(dirFd, path, flags, mode);
  }
  if (unnamed) {
    char directory[4096];
    describeAt(dirFd, path, directory, sizeof directory);
    strncat(directory, "/#new", sizeof directory - strlen(directory) - 1);
    int callErrno = errno;
    logCall(before, directory, result, callErrno);
    errno = callErrno;
  } else {
    logAtCall(before, dirFd, path, result);
  }
  return result;
}

/* The subject is the name renamed from. */
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  NEXT("renameat", RenameatFunction*, next);
  long before = calls;
  int result;
  char subject[8192];
  describeAt(fromDir, from, subject, sizeof subject);
  if (fiu_fail(RENAMEAT_POINT)) {
    errno = (int)(long)fiu_failinfo();
    result = -1;
  } else {
    result = next(fromDir, from, toDir, to);
  }
  int callErrno = errno;
  logCall(before, subject, result, callErrno);
  errno = callErrno;
  return result;
}

int fsync(int fd) {
  NEXT("fsync", FsyncFunction*, next);
  long before = calls;
  int result = next(fd);
  logFdCall(before, fd, result);
  return result;
}

/* The calls of in-place editing that libfiu does not wrap: each fails through
 * its own point, or is made, and is logged on its descriptor or name. */

#define FAIL_OR_CALL(point, call) \
  (fiu_fail(point) ? (errno = (int)(long)fiu_failinfo(), -1) : (call))

typedef int FlockFunction(int, int);
typedef int FchmodFunction(int, mode_t);
typedef int FchownFunction(int, uid_t, gid_t);
typedef int LinkatFunction(int, const char*, int, const char*, int);
typedef ssize_t FgetxattrFunction(int, const char*, void*, size_t);
typedef int FsetxattrFunction(int, const char*, const void*, size_t, int);
typedef ssize_t FlistxattrFunction(int, char*, size_t);
typedef int FremovexattrFunction(int, const char*);

int flock(int fd, int operation) {
  NEXT("flock", FlockFunction*, next);
  long before = calls;
  int result = FAIL_OR_CALL(FLOCK_POINT, next(fd, operation));
  logFdCall(before, fd, result);
  return result;
}

int fchmod(int fd, mode_t mode) {
  NEXT("fchmod", FchmodFunction*, next);
  long before = calls;
  int result = FAIL_OR_CALL(FCHMOD_POINT, next(fd, mode));
  logFdCall(before, fd, result);
  return result;
}

int fchown(int fd, uid_t owner, gid_t group) {
  NEXT("fchown", FchownFunction*, next);
  long before = calls;
  int result = FAIL_OR_CALL(FCHOWN_POINT, next(fd, owner, group));
  logFdCall(before, fd, result);
  return result;
}

/* The subject is the name linked to. */
int linkat(int fromDir, const char* from, int toDir, const char* to,
           int flags) {
  NEXT("linkat", LinkatFunction*, next);
  long before = calls;
  int result =
      FAIL_OR_CALL(LINKAT_POINT, next(fromDir, from, toDir, to, flags));
  logAtCall(before, toDir, to, result);
  return result;
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  NEXT("fgetxattr", FgetxattrFunction*, next);
  long before = calls;
  ssize_t result = FAIL_OR_CALL(FGETXATTR_POINT, next(fd, name, value, size));
  logFdCall(before, fd, result);
  return result;
}

int fsetxattr(int fd, const char* name, const void* value, size_t size,
              int flags) {
  NEXT("fsetxattr", FsetxattrFunction*, next);
  long before = calls;
  int result =
      FAIL_OR_CALL(FSETXATTR_POINT, next(fd, name, value, size, flags));
  logFdCall(before, fd, result);
  return result;
}

ssize_t flistxattr(int fd, char* list, size_t size) {
  NEXT("flistxattr", FlistxattrFunction*, next);
  long before = calls;
  ssize_t result = FAIL_OR_CALL(FLISTXATTR_POINT, next(fd, list, size));
  logFdCall(before, fd, result);
  return result;
}

int fremovexattr(int fd, const char* name) {
  NEXT("fremovexattr", FremovexattrFunction*, next);
  long before = calls;
  int result = FAIL_OR_CALL(FREMOVEXATTR_POINT, next(fd, name));
  logFdCall(before, fd, result);
  return result;
}

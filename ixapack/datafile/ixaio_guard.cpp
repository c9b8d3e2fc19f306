// ixaio writing guard: one writer per file, replacements that appear whole or not at all,
// and no half-made files left behind by a run that fails or is interrupted.
//
// The lock is an flock on the file the name designates. A run that replaces the file renames
// a new inode over the name, and a run that gives up a file it created removes the name, so
// a waiting run may wake up holding the lock of a file that no longer has the name: it then
// looks again. The lock is only advisory: it orders the runs of this library, nothing else.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ixaio_internal.h"

namespace ixaio {

namespace {

constexpr const char* kPrefix = "ERROR: open_as_ixa_file:";

// ---- Clean-up on SIGINT and SIGTERM ---------------------------------------------------------
//
// Files that must not survive the process if it is stopped: replacements being written and
// names created without a complete block yet. The handler only calls unlink, which is
// async-signal-safe, on names copied beforehand into fixed buffers.

struct CleanupSlot {
  char path[PATH_MAX];
  volatile sig_atomic_t armed;
};
std::array<CleanupSlot, 2 * IxaMaxFiles> g_cleanup{};
bool g_handlers_installed = false;

extern "C" void remove_on_signal(int sig) {
  for (CleanupSlot& slot : g_cleanup) {
    if (slot.armed) {
      unlink(slot.path);
      slot.armed = 0;
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// The handlers go in only where the program has none of its own.
void install_handlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// An absolute form of name: a relative one would name another file once the working folder
// changes.
std::string absolute(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return name;
  return std::string(cwd) + "/" + name;
}

int arm(const std::string& name) {
  const std::string path = absolute(name);
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < g_cleanup.size(); ++i) {
    CleanupSlot& slot = g_cleanup[i];
    if (slot.armed) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.armed = 1;
    install_handlers();
    return static_cast<int>(i);
  }
  return -1;
}

void disarm(int* slot) {
  if (*slot >= 0) g_cleanup[static_cast<std::size_t>(*slot)].armed = 0;
  *slot = -1;
}

// ---- The lock -------------------------------------------------------------------------------

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Another stream of this process that already holds the lock of this file: a second lock
// would wait for ourselves.
bool locked_here(const struct stat& st) {
  for (int i = 0; i < IxaMaxFiles; ++i) {
    const DFile* other = file_of(i);
    if (!other->Used || !other->Guard.lock) continue;
    struct stat ost {};
    if (fstat(other->Guard.lock.get(), &ost) == 0 && same_file(st, ost)) return true;
  }
  return false;
}

// The process that holds the lock of the file st (from /proc/locks), or 0 when not known.
long lock_holder(const struct stat& st) {
  datafile::FilePtr locks(std::fopen("/proc/locks", "r"));
  if (!locks) return 0;
  char line[512];
  while (std::fgets(line, sizeof line, locks.get())) {
    if (std::strstr(line, "->")) continue;  // a waiter, not the holder
    char kind[32], mode[32];
    long pid = 0;
    unsigned int maj = 0, min = 0;
    unsigned long ino = 0;
    if (std::sscanf(line, "%*d: %31s %*s %31s %ld %x:%x:%lu", kind, mode, &pid, &maj, &min, &ino) !=
        6)
      continue;
    if (ino == st.st_ino && maj == major(st.st_dev) && min == minor(st.st_dev)) return pid;
  }
  return 0;
}

void report_open_failure(const char* fname) {
  std::fprintf(stderr, "%s cannot open %s for writing: %s\n", kPrefix, fname, std::strerror(errno));
}

}  // namespace

bool take_guard(DFile* f, const char* fname, bool create, int* pErrorValue) {
  WriteGuard& g = f->Guard;
  struct stat named {};
  if (stat(fname, &named) == 0 && !S_ISREG(named.st_mode)) return true;  // a device or FIFO
  for (int attempt = 0;; ++attempt) {
    bool created = false;
    int fd = -1;
    if (create) {
      fd = open(fname, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created = fd >= 0;
    }
    if (fd < 0 && (!create || errno == EEXIST)) fd = open(fname, O_RDWR | O_CLOEXEC);
    if (fd < 0 && create && errno == ENOENT && attempt < 100) continue;  // removed meanwhile
    if (fd < 0) {
      report_open_failure(fname);
      *pErrorValue = CouldNotOpenFile;
      return false;
    }
    datafile::UniqueFd held(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (!locked_here(st) && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const long pid = lock_holder(st);
      if (pid > 0) {
        std::fprintf(stderr, "INFO: %s is being written by process %ld: waiting until it is done\n",
                     fname, pid);
      } else {
        std::fprintf(stderr,
                     "INFO: %s is being written by another process: waiting until it is "
                     "done\n",
                     fname);
      }
      int rc = 0;
      while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (rc != 0) {
        report_open_failure(fname);
        *pErrorValue = CouldNotOpenFile;
        return false;
      }
    }
    // The name may have been renamed over or removed while we waited: lock what it names now.
    struct stat now {};
    if (stat(fname, &now) != 0 || !same_file(now, st)) {
      if (created) unlink(fname);
      continue;
    }
    // A file made here but written by another run before the lock was ours is that run's.
    if (created && now.st_size > 0) created = false;
    g.lock = std::move(held);
    g.created = created;
    if (created) g.created_slot = arm(fname);
    return true;
  }
}

bool guard_finds_file(const DFile* f) {
  const WriteGuard& g = f->Guard;
  if (!g.lock) return true;
  if (!g.created) return true;
  struct stat st {};
  return fstat(g.lock.get(), &st) == 0 && st.st_size > 0;
}

OwnedFile open_replacement(DFile* f) {
  WriteGuard& g = f->Guard;
  const std::string& name = f->Name;
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string temp = folder + "." + base + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return OwnedFile();
  // The replacement keeps the permissions of the file it replaces.
  struct stat st {};
  if (g.lock && fstat(g.lock.get(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    return OwnedFile();
  }
  g.temp = temp;
  g.temp_slot = arm(temp);
  return OwnedFile(file);
}

bool commit_replacement(DFile* f) {
  WriteGuard& g = f->Guard;
  if (g.temp.empty()) return true;
  if (std::rename(g.temp.c_str(), f->Name.c_str()) != 0) {
    std::fprintf(stderr, "ERROR: ixa_close_data_file: cannot rename %s to %s: %s\n", g.temp.c_str(),
                 f->Name.c_str(), std::strerror(errno));
    return false;
  }
  disarm(&g.temp_slot);
  g.temp.clear();
  return true;
}

void note_complete_block(DFile* f) {
  WriteGuard& g = f->Guard;
  g.complete = true;
  // A compressed file gets its blocks only when it is compressed at closing.
  if (!f->Flags.CompressBeforeClosing) disarm(&g.created_slot);
}

void release_guard(DFile* f) {
  WriteGuard& g = f->Guard;
  if (!g.temp.empty()) unlink(g.temp.c_str());
  g.temp.clear();
  disarm(&g.temp_slot);
  if (g.created && g.created_slot >= 0 && g.lock) {
    // Removed only while the name still designates the file this stream made.
    struct stat named {
    }, ours{};
    if (stat(f->Name.c_str(), &named) == 0 && fstat(g.lock.get(), &ours) == 0 &&
        same_file(named, ours))
      unlink(f->Name.c_str());
  }
  disarm(&g.created_slot);
  g.lock.reset();
  g.created = false;
}

}  // namespace ixaio

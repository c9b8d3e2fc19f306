// The staged output file: a run that fails leaves the target as it was and no partial file.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fieldmap.h"

namespace {

std::string system_reason(const std::string& what, const std::string& name) {
  return what + " " + name + ": " + std::strerror(errno);
}

}  // namespace

// Records the target and makes an empty hidden temp file beside it, in the same folder, so that
// staged_commit can rename it into place; the temp name is kept only on success.
bool staged_begin(const char* target, bool overwrite, StagedFile* staged, std::string* reason) {
  staged->target = target ? target : "";
  staged->temp.clear();
  if (staged->target.empty()) {
    *reason = "no output file name";
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a dangling symlink at the target also counts as existing.
  if (!overwrite && lstat(target, &st) == 0) {
    *reason = staged->target + " exists";
    return false;
  }
  const std::size_t slash = staged->target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : staged->target.substr(0, slash + 1);
  const std::string base = staged->target.substr(slash == std::string::npos ? 0 : slash + 1);
  // For "out/img.h5" the template is "out/.img.h5.XXXXXX"; a bare "img.h5" gives ".img.h5.XXXXXX"
  // in the working folder.
  std::string templ = folder + "." + base + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd < 0) {
    *reason = system_reason("cannot create a file in the folder of", staged->target);
    return false;
  }
  // mkstemp makes the file private; the result gets the mode a plain create would give.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  staged->temp = buf.data();
  return true;
}

bool staged_commit(StagedFile* staged, bool overwrite, std::string* reason) {
  if (staged->temp.empty()) {
    *reason = "no staged file for " + staged->target;
    return false;
  }
  const int fd = open(staged->temp.c_str(), O_RDONLY);
  // The data is flushed to disk before the rename makes the file visible under its final name.
  if (fd < 0 || fsync(fd) != 0) {
    *reason = system_reason("cannot flush", staged->temp);
    if (fd >= 0) close(fd);
    staged_discard(staged);
    return false;
  }
  close(fd);
  // Without overwrite, RENAME_NOREPLACE fails if the target appeared after staged_begin checked
  // for it.
  const int done = overwrite ? rename(staged->temp.c_str(), staged->target.c_str())
                             : renameat2(AT_FDCWD, staged->temp.c_str(), AT_FDCWD,
                                         staged->target.c_str(), RENAME_NOREPLACE);
  if (done != 0) {
    *reason = system_reason("cannot rename the finished file to", staged->target);
    staged_discard(staged);
    return false;
  }
  staged->temp.clear();
  return true;
}

// Clearing the name lets repeated calls do nothing.
void staged_discard(StagedFile* staged) {
  if (!staged->temp.empty()) unlink(staged->temp.c_str());
  staged->temp.clear();
}

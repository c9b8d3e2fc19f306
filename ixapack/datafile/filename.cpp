// File-name fields, number patterns, substitution and resolution.
#include "filename.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Each public filename_* routine cuts its input to BUFLEN-1 characters, runs a body on std::string
// and copies the result into the caller's buffer, giving null for null arguments, a zero length, a
// failed body or exhausted memory. substitute expands a leading "~" and "$NAME" or "${NAME}"
// references and drops bare braces. unix_form then keeps field 0 of the substituted text and turns
// backslashes into slashes. full_path and filename_exists build on unix_form, and full_path
// resolves the directory part by entering it with chdir and reading getcwd, then changing back.
constexpr std::size_t BUFLEN = FILENAME_BUFLEN;

// The input text, cut to BUFLEN-1 characters without reading past that many.
std::string_view cut_input(const char* text) {
  return std::string_view(text, strnlen(text, BUFLEN - 1));
}

// Copies text into buffer, cut to buflen-1 characters and terminated.
char* deliver(char* buffer, std::size_t buflen, std::string_view text) {
  // produce never passes a zero buflen, so buflen-1 cannot wrap; with buflen 4 the text "abcdef"
  // is delivered as "abc".
  const std::size_t n = std::min(text.size(), buflen - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

// Runs body (which returns the result text, or nothing for a failure) and delivers it; no
// exception leaves the module.
template <typename Body>
char* produce(char* buffer, std::size_t buflen, const char* input, Body body) {
  if (!buffer || buflen == 0 || !input) return nullptr;
  try {
    std::optional<std::string> result = body(cut_input(input));
    if (!result) return nullptr;
    return deliver(buffer, buflen, *result);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Field parno of text (see filename_parameter).
std::optional<std::string> field_of(std::string_view text, int parno) {
  // Fields are counted only after the last ']', so commas inside brackets do not separate. For
  // "f[1,2],p,q": field 0 is "f[1,2]", field 1 is "p", field 2 is "q", and -1 gives everything
  // after the first separating comma, "p,q".
  if (parno < -1) return std::nullopt;
  const std::size_t bracket = text.rfind(']');
  const std::size_t from = bracket == std::string_view::npos ? 0 : bracket + 1;

  // Position of separating comma k (1-based), or npos.
  auto comma = [&](int k) {
    std::size_t pos = from;
    for (int i = 0; i < k; ++i) {
      // The first search starts at `from`; each later one starts just past the previous comma.
      pos = text.find(',', i == 0 ? pos : pos + 1);
      if (pos == std::string_view::npos) return pos;
    }
    return pos;
  };

  if (parno == -1) {
    const std::size_t first = comma(1);
    if (first == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(first + 1));
  }
  // Without a separating comma, comma(1) is npos and field 0 is the whole text.
  if (parno == 0) return std::string(text.substr(0, comma(1)));
  const std::size_t start = comma(parno);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = comma(parno + 1);
  return std::string(text.substr(
      start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
}

// Home directory from the user database: of user, or of the current user when user is empty.
std::optional<std::string> home_directory(const std::string& user) {
  // An empty user name means the current user, looked up by the real user id.
  const passwd* entry = user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
  if (!entry || !entry->pw_dir || entry->pw_dir[0] == '\0') return std::nullopt;
  return std::string(entry->pw_dir);
}

std::optional<std::string> substitute(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  // The user name runs from after the "~" to the first '/' or '$': "~/x" uses the current user's
  // home and "~name/x" uses that user's home. A user who is not found fails the whole
  // substitution.
  if (!in.empty() && in[0] == '~') {
    const std::size_t end = std::min(in.find_first_of("/$", 1), in.size());
    std::optional<std::string> home = home_directory(std::string(in.substr(1, end - 1)));
    if (!home) return std::nullopt;
    out = *home;
    i = end;
  }

  // Bare braces are dropped from the output but must balance, so "a{b}c" gives "abc" while "a}b"
  // or "a{b" fails.
  int depth = 0;  // open braces without "$"
  while (i < in.size()) {
    const char c = in[i];
    if (c == '$') {
      const std::size_t next = i + 1;
      // A '$' at the end, or before '/' or '$', stays literal: "a$/b" stays "a$/b", and in "$$X"
      // the first '$' is kept and "$X" is expanded.
      if (next >= in.size() || in[next] == '/' || in[next] == '$') {
        out += '$';
        ++i;
        continue;
      }
      std::string name;
      if (in[next] == '{') {
        // Nested braces are counted, so "${a{b}}" looks up the name "a{b}"; an unclosed "${"
        // fails.
        int level = 1;
        std::size_t j = next + 1;
        for (; j < in.size(); ++j) {
          if (in[j] == '{') ++level;
          if (in[j] == '}' && --level == 0) break;
        }
        if (level != 0) return std::nullopt;
        name = in.substr(next + 1, j - next - 1);
        i = j + 1;
      } else {
        // An unbraced name runs to the next '/' or '$', so "$HOME.x" looks up "HOME.x".
        const std::size_t end = std::min(in.find_first_of("/$", next), in.size());
        name = in.substr(next, end - next);
        i = end;
      }
      const char* value = std::getenv(name.c_str());
      // An unset variable fails the whole substitution; a set but empty one adds nothing.
      if (!value) return std::nullopt;
      out += value;
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 0) return std::nullopt;
      --depth;
    } else {
      out += c;
    }
    ++i;
  }
  if (depth != 0) return std::nullopt;
  return out;
}

std::optional<std::string> unix_form(std::string_view pattern) {
  std::optional<std::string> substituted = substitute(pattern);
  if (!substituted) return std::nullopt;
  // The substituted text passes through a work buffer of the system's path length.
  if (substituted->size() > BUFLEN - 1) substituted->resize(BUFLEN - 1);
  // Field 0 is taken after substitution, so a comma that comes from a variable's value also cuts
  // the name.
  std::optional<std::string> name = field_of(*substituted, 0);
  if (!name) return std::nullopt;
  for (char& ch : *name) {
    if (ch == '\\') ch = '/';
  }
  return name;
}

std::optional<std::string> current_directory() {
  char cwd[BUFLEN];
  if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
  return std::string(cwd);
}

// Changes the working directory back to where it was when the guard was made, on every
// path out of the scope.
class WorkingDirectoryGuard {
 public:
  explicit WorkingDirectoryGuard(std::string saved) : saved_(std::move(saved)) {}
  WorkingDirectoryGuard(const WorkingDirectoryGuard&) = delete;
  WorkingDirectoryGuard& operator=(const WorkingDirectoryGuard&) = delete;
  ~WorkingDirectoryGuard() { restore(); }

  // Only the first call changes directory; later calls, including the destructor's, return the
  // recorded result.
  bool restore() {
    if (restored_) return ok_;
    restored_ = true;
    ok_ = chdir(saved_.c_str()) == 0;
    return ok_;
  }

 private:
  std::string saved_;
  bool restored_ = false;
  bool ok_ = false;
};

// The directory dir resolved by the system: entered, read back, left again.
std::optional<std::string> resolve_directory(const std::string& dir) {
  std::optional<std::string> before = current_directory();
  if (!before) return std::nullopt;
  WorkingDirectoryGuard guard(*before);
  if (chdir(dir.c_str()) != 0) return std::nullopt;
  std::optional<std::string> resolved = current_directory();
  if (!resolved) return std::nullopt;
  // Changing back can fail too (the old directory was removed meanwhile).
  if (!guard.restore()) return std::nullopt;
  return resolved;
}

std::optional<std::string> full_path(std::string_view pattern) {
  std::optional<std::string> name = unix_form(pattern);
  if (!name) return std::nullopt;
  // "/dev/null" is returned as it is, without entering its directory.
  if (*name == "/dev/null") return name;

  std::optional<std::string> dir;
  std::string base = *name;
  const std::size_t slash = name->rfind('/');
  if (slash != std::string::npos) {
    const std::string part = name->substr(0, slash);
    // A name like "/x" has an empty directory part and resolves the root; "a/b/c" resolves "a/b"
    // from the current directory.
    dir = resolve_directory(part.empty() ? "/" : part);
    base = name->substr(slash + 1);
  } else {
    dir = current_directory();
  }
  if (!dir) return std::nullopt;
  // The root comes back from getcwd as "/", so its slash is dropped before joining: "/x" gives ""
  // + "/" + "x" = "/x".
  if (!dir->empty() && dir->back() == '/') dir->pop_back();
  return *dir + "/" + base;
}

// Splits at the last "." of text: the part before it, and the "." with what follows.
std::pair<std::string, std::string> split_extension(const std::string& text) {
  // "a.tar.gz" splits into "a.tar" and ".gz"; a name without a dot gives the whole name and "".
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos) return {text, ""};
  return {text.substr(0, dot), text.substr(dot)};
}

std::string after_last_slash(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

const char* filename_version() { return "filename : V1.15 2015-11-26"; }

char* filename_parameter(char* buffer, std::size_t buflen, const char* pattern, int parno) {
  return produce(buffer, buflen, pattern,
                 [parno](std::string_view text) { return field_of(text, parno); });
}

char* filename_pattern(char* buffer, std::size_t buflen, const char* pattern, long number) {
  return produce(buffer, buflen, pattern,
                 [number](std::string_view text) -> std::optional<std::string> {
                   std::string out(text);
                   // Without a '%' the pattern is returned unchanged.
                   const std::size_t first = out.find('%');
                   if (first == std::string::npos) return out;
                   const std::size_t last = out.rfind('%');

                   // The magnitude in unsigned arithmetic: -LONG_MIN does not fit into a long.
                   unsigned long magnitude = static_cast<unsigned long>(number);
                   if (number < 0) magnitude = 0UL - magnitude;
                   const std::string digits = std::to_string(magnitude);

                   std::size_t used = 0;
                   // Walks from the last '%' down to the first, putting digits least significant
                   // first and padding with '0'. A '%' between them that is not replaced keeps its
                   // place. "img%%%%.d" with 42 gives "img0042.d", and 12345 in "%%%" keeps only
                   // "345".
                   for (std::size_t pos = last + 1; pos-- > first;) {
                     if (out[pos] != '%') continue;
                     out[pos] = used < digits.size() ? digits[digits.size() - 1 - used] : '0';
                     ++used;
                   }
                   // The sign takes the first '%', over a digit or pad: -42 in "%%%%" gives
                   // "-042".
                   if (number < 0) out[first] = '-';
                   return out;
                 });
}

int filename_has_pattern(const char* filename) {
  return filename && std::strchr(filename, '%') ? 1 : 0;
}

char* env_subst(char* buffer, std::size_t buflen, const char* filepattern) {
  return produce(buffer, buflen, filepattern, substitute);
}

char* filename_unix(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, unix_form);
}

char* filename_full(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, full_path);
}

char* filename_path(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, [](std::string_view text) -> std::optional<std::string> {
    std::optional<std::string> name = unix_form(text);
    if (!name) return std::nullopt;
    const std::size_t slash = name->rfind('/');
    // Keeps the trailing slash: "a/b" gives "a/", and a name without a slash gives "./".
    return slash == std::string::npos ? std::string("./") : name->substr(0, slash + 1);
  });
}

char* filename_name(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, [](std::string_view text) -> std::optional<std::string> {
    std::optional<std::string> name = unix_form(text);
    if (!name) return std::nullopt;
    return after_last_slash(*name);
  });
}

char* filename_body(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, [](std::string_view text) -> std::optional<std::string> {
    // Uses field_of directly, so no "~" or "$" substitution and no backslash conversion happen
    // here, unlike filename_base.
    std::optional<std::string> name = field_of(text, 0);
    if (!name) return std::nullopt;
    return split_extension(*name).first;
  });
}

char* filename_extension(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, [](std::string_view text) -> std::optional<std::string> {
    std::optional<std::string> name = field_of(text, 0);
    if (!name) return std::nullopt;
    return split_extension(*name).second;
  });
}

char* filename_base(char* buffer, std::size_t buflen, const char* pattern) {
  return produce(buffer, buflen, pattern, [](std::string_view text) -> std::optional<std::string> {
    std::optional<std::string> name = unix_form(text);
    if (!name) return std::nullopt;
    // "dir/x.tar.gz" gives "x.tar".
    return split_extension(after_last_slash(*name)).first;
  });
}

int filename_exists(const char* filename) {
  if (!filename) return 0;
  try {
    std::optional<std::string> name = unix_form(cut_input(filename));
    if (!name) return 0;
    std::string dir = ".";
    std::string entry_name = *name;
    const std::size_t slash = name->rfind('/');
    // The directory keeps its trailing slash: "a/b" lists "a/", and "/b" lists "/".
    if (slash != std::string::npos) {
      dir = name->substr(0, slash + 1);
      entry_name = name->substr(slash + 1);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
    if (!listing) return 0;
    // Matches by listing the directory and comparing entry names byte for byte. The directory must
    // be readable, and any kind of entry counts, directories included.
    while (const dirent* entry = readdir(listing.get())) {
      if (entry_name == entry->d_name) return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int filename_compare(const char* filename1, const char* filename2) {
  try {
    auto full = [](const char* name) {
      std::optional<std::string> path;
      if (name) path = full_path(cut_input(name));
      return path ? *path : std::string();
    };
    // A null or unresolvable name compares as the empty string, so two such names compare equal.
    // Running out of memory gives -1.
    const int c = full(filename1).compare(full(filename2));
    return (c > 0) - (c < 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

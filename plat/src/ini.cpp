// Parsing, editing and atomic rewriting of profile files.
#include "ini.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/plat.h"

namespace plat::ini {

namespace {

// Cuts whitespace from both ends of [from, to); from == to gives an empty string.
std::string trim(const std::string& s, size_t from, size_t to) {
  while (from < to && std::isspace(static_cast<unsigned char>(s[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(s[to - 1]))) --to;
  return s.substr(from, to - from);
}

bool sameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "[name]" gives the name; anything after the ']' is ignored.
bool sectionLine(const std::string& line, std::string* name) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i >= line.size() || line[i] != '[') return false;
  size_t close = line.find(']', i + 1);
  // With no ']', the rest of the line is the name, so "[abc" reads as section "abc".
  if (close == std::string::npos) close = line.size();
  *name = trim(line, i + 1, close);
  return true;
}

// "key = value" with blanks around both trimmed; comment lines start with ';'.
bool keyLine(const std::string& line, std::string* key, std::string* value) {
  size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  // Any line whose first non-blank is '[' counts as a header, so a key never starts with '['.
  // Lines without '=' are skipped.
  if (i >= line.size() || line[i] == ';' || line[i] == '[') return false;
  size_t eq = line.find('=', i);
  if (eq == std::string::npos) return false;
  *key = trim(line, i, eq);
  // "=value" has an empty key and is not an entry. value may be null when only the key is needed.
  if (key->empty()) return false;
  if (value) *value = trim(line, eq + 1, line.size());
  return true;
}

// The body of the first section called section: [begin, end) line indices; begin is the
// line after the header. False when there is no such section.
bool findSection(const Lines& lines, const std::string& section, size_t* begin, size_t* end) {
  std::string name;
  size_t n = lines.text.size();
  for (size_t i = 0; i < n; ++i) {
    if (!sectionLine(lines.text[i], &name) || !sameName(name, section)) continue;
    // A later header of the same name also ends the body, so that section's lines are never seen
    // here.
    size_t j = i + 1;
    while (j < n && !sectionLine(lines.text[j], &name)) ++j;
    *begin = i + 1;
    *end = j;
    return true;
  }
  return false;
}

bool isBlank(const std::string& line) { return trim(line, 0, line.size()).empty(); }

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // With no slash the folder is "."; "/x" gives "/".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds an exclusive flock for the life of the object.
struct FileLock {
  int fd = -1;
  explicit FileLock(const std::string& path) {
    // The lock file is made with mode 0600 when absent and is never removed. flock is retried on
    // EINTR; any other error leaves fd at -1, which callers treat as failure. The lock goes away
    // when the destructor closes fd.
    fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return;
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd);
        fd = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd >= 0) close(fd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
};

// Closes the descriptor at scope exit. writeFileAtomic closes it itself and sets fd to -1 so it is
// not closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // A short write continues from where it stopped; EINTR retries the same write.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeLines(const std::string& path, const Lines& lines) {
  std::string data;
  // Every line gets a line end, the last included, so a file that lacked a final newline gains
  // one.
  const char* eol = lines.crlf ? "\r\n" : "\n";
  for (const std::string& line : lines.text) {
    data += line;
    data += eol;
  }
  return writeFileAtomic(path, data);
}

}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& data) {
  // The temporary goes beside the target so that rename stays on one file system and swaps the
  // files in one step; mkostemp replaces the six X's.
  std::string tmpl = path + ".XXXXXX";
  Fd tmp;
  tmp.fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (tmp.fd < 0) return false;
  struct stat st;
  // 07777 keeps the permission, setuid, setgid and sticky bits but not the file type.
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = fchmod(tmp.fd, mode) == 0 && writeAll(tmp.fd, data) && fsync(tmp.fd) == 0;
  // close() is checked too, since a write error can first be reported there. fd is then set to -1
  // so Fd's destructor doesn't close it again.
  ok = close(tmp.fd) == 0 && ok;
  tmp.fd = -1;
  // On any failure the temporary is unlinked, and the original is left as it was.
  if (!ok || rename(tmpl.c_str(), path.c_str()) != 0) {
    unlink(tmpl.c_str());
    return false;
  }
  return true;
}

std::string filePath(const char* file) {
  if (!file) return {};
  std::string name = file;
  // Only a bare name is resolved in the home. A name with any '/', even "./x.ini", is used as
  // given, relative to the current folder.
  if (name.find('/') == std::string::npos) return resolveNoCase(home(), name);
  return name;
}

Lines read(const std::string& path) {
  Lines lines;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return lines;
  std::string data;
  char chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  std::fclose(f);
  // A UTF-8 byte order mark is skipped; writeLines doesn't put it back.
  size_t pos = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    // A final newline adds no empty last line, because the loop ends once pos passes the data:
    // "a\n\nb\n" gives "a", "" and "b".
    size_t end = nl == std::string::npos ? data.size() : nl;
    size_t stop = end;
    if (stop > pos && data[stop - 1] == '\r') {
      --stop;
      // Only the first line's ending sets crlf, but a '\r' before the '\n' is stripped from every
      // line.
      if (lines.text.empty()) lines.crlf = true;
    }
    lines.text.emplace_back(data, pos, stop - pos);
    pos = end + 1;
  }
  return lines;
}

bool lookup(const Lines& lines, const std::string& section, const std::string& key,
            std::string* value) {
  size_t begin, end;
  if (!findSection(lines, section, &begin, &end)) return false;
  std::string k;
  for (size_t i = begin; i < end; ++i) {
    // Each key line that parses overwrites *value, matching or not, so *value is meaningful only
    // when this returns true.
    if (keyLine(lines.text[i], &k, value) && sameName(k, key)) return true;
  }
  return false;
}

std::vector<std::string> sections(const Lines& lines) {
  std::vector<std::string> names;
  std::string name;
  for (const std::string& line : lines.text) {
    if (!sectionLine(line, &name)) continue;
    bool seen = false;
    // Duplicates compare without regard to case, and the first spelling is kept.
    for (const std::string& n : names) seen = seen || sameName(n, name);
    if (!seen) names.push_back(name);
  }
  return names;
}

std::vector<std::string> keys(const Lines& lines, const std::string& section) {
  std::vector<std::string> names;
  size_t begin, end;
  if (!findSection(lines, section, &begin, &end)) return names;
  std::string key;
  for (size_t i = begin; i < end; ++i) {
    if (!keyLine(lines.text[i], &key, nullptr)) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || sameName(n, key);
    if (!seen) names.push_back(key);
  }
  return names;
}

bool setKey(Lines* lines, const std::string& section, const std::string& key,
            const std::string& value) {
  // The line is written with no blanks around '='. An existing line that already reads exactly so
  // returns false, which lets update() skip the rewrite.
  std::string line = key + "=" + value;
  size_t begin, end;
  if (!findSection(*lines, section, &begin, &end)) {
    // A missing section is added at the end, after a blank line when the last line isn't blank.
    if (!lines->text.empty() && !isBlank(lines->text.back())) lines->text.emplace_back();
    lines->text.push_back("[" + section + "]");
    lines->text.push_back(line);
    return true;
  }
  std::string k;
  for (size_t i = begin; i < end; ++i) {
    // Only the first matching key in the section is replaced; its spelling becomes key's.
    if (keyLine(lines->text[i], &k, nullptr) && sameName(k, key)) {
      if (lines->text[i] == line) return false;
      lines->text[i] = line;
      return true;
    }
  }
  // A new key goes after the section's last entry, before the blank lines that part it
  // from the next section.
  size_t at = end;
  while (at > begin && isBlank(lines->text[at - 1])) --at;
  // For a body of "a=1", "b=2", "", "" the new line goes in after "b=2".
  lines->text.insert(lines->text.begin() + static_cast<std::ptrdiff_t>(at), line);
  return true;
}

bool deleteKey(Lines* lines, const std::string& section, const std::string& key) {
  size_t begin, end;
  if (!findSection(*lines, section, &begin, &end)) return false;
  bool changed = false;
  std::string k;
  // Walking backward means an erase never shifts the lines still to visit. Every copy of the key
  // in the first section goes.
  for (size_t i = end; i-- > begin;) {
    if (keyLine(lines->text[i], &k, nullptr) && sameName(k, key)) {
      lines->text.erase(lines->text.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  return changed;
}

bool deleteSection(Lines* lines, const std::string& section) {
  // Every section of that name goes, so that a later duplicate can't surface in its place.
  bool changed = false;
  size_t begin, end;
  while (findSection(*lines, section, &begin, &end)) {
    // begin - 1 is the header. Blank lines before the next header belong to the body and are
    // erased with it.
    lines->text.erase(lines->text.begin() + static_cast<std::ptrdiff_t>(begin - 1),
                      lines->text.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  return changed;
}

bool ensureSection(Lines* lines, const std::string& section) {
  size_t begin, end;
  if (findSection(*lines, section, &begin, &end)) return false;
  if (!lines->text.empty() && !isBlank(lines->text.back())) lines->text.emplace_back();
  lines->text.push_back("[" + section + "]");
  return true;
}

bool update(const char* file, const std::function<bool(Lines*)>& edit) {
  if (!file || !*file) return false;
  std::string given = file;
  bool inHome = given.find('/') == std::string::npos;
  // A bare name lives in the home; otherwise the lock file sits in the given path's folder.
  std::string folder = inHome ? home() : folderOf(given);
  // The lock is named after the lower-case file name, so every spelling of one file in the
  // home shares it; the name is resolved only once the lock is held.
  FileLock lock(joinPath(folder, "." + lowerCase(baseOf(given)) + ".lock"));
  // When the lock can't be made or taken, nothing is read or written.
  if (lock.fd < 0) return false;
  std::string path = filePath(file);
  Lines lines = read(path);
  // An edit that reports no change is a success that leaves the file alone, so an absent file is
  // created only when something is set.
  if (!edit(&lines)) return true;
  return writeLines(path, lines);
}

}  // namespace plat::ini

// Profile file internals shared by the profile and registry facilities.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat::ini {

// The lines of a profile file, without line ends. crlf remembers the file's line ends so
// that a rewrite keeps them.
struct Lines {
  std::vector<std::string> text;
  bool crlf = false;
};

// Where a profile file name lives: a name without '/' is looked up in the home without
// regard to case; anything else is used as given.
std::string filePath(const char* file);

// Reads the whole file (an absent file gives no lines).
Lines read(const std::string& path);

// The value of key in the first section called section; false when absent.
bool lookup(const Lines& lines, const std::string& section, const std::string& key,
            std::string* value);
// Section names (first spelling of each) and the keys of the first matching section.
std::vector<std::string> sections(const Lines& lines);
std::vector<std::string> keys(const Lines& lines, const std::string& section);

// Edits applied by update(). Each returns true when it changed the lines.
bool setKey(Lines* lines, const std::string& section, const std::string& key,
            const std::string& value);
bool deleteKey(Lines* lines, const std::string& section, const std::string& key);
bool deleteSection(Lines* lines, const std::string& section);
bool ensureSection(Lines* lines, const std::string& section);

// Reads, edits and rewrites the profile file named file under a lock shared by every process,
// so concurrent writers never lose each other's changes. The rewrite goes to a temporary file
// in the same folder that then replaces the original, so readers see either version whole.
// The edit returns true when something changed. False when the file can't be written.
bool update(const char* file, const std::function<bool(Lines*)>& edit);

// Replaces the file's contents as a whole: a temporary file in the same folder, synced and
// renamed over it. A file that exists keeps its mode; a new one gets 0644.
bool writeFileAtomic(const std::string& path, const std::string& data);

}  // namespace plat::ini

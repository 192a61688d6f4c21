// The work folder of one media copy: a private folder under the run's work folder, a slot in
// it per design so that two designs of one base name never share a temporary, and the list of
// every temporary made, all removed at the end.
#pragma once

#include <string>
#include <vector>

#include "frame/media_copy.h"

namespace svx::frame {

class MediaWork {
 public:
  MediaWork();
  ~MediaWork() { removeAll(); }
  MediaWork(const MediaWork&) = delete;
  MediaWork& operator=(const MediaWork&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // The path of a temporary named name in slot k (made when missing); empty when it cannot be.
  std::string temporaryFor(size_t k, const std::string& name);
  // Notes a file made in the work folder, so that it is removed.
  void listTemporary(const std::string& path) { temporaries_.push_back(path); }
  // Removes every temporary listed, then the folder with anything else left in it; the number
  // of listed temporaries that could not be removed.
  size_t removeAll();

 private:
  std::string path_;
  std::vector<std::string> temporaries_;
};

// Converts row->design by the medium's writer into slot k of the work folder under its base
// name with the medium's extension; row->from becomes the temporary, or row->error says why.
void ConvertForMedium(const MediumInfo& m, const MediaCopyOptions& o, MediaWork* work, size_t k, MediaRow* row);

}  // namespace svx::frame

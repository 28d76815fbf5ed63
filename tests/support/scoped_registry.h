// A registry file of its own for one test: a fresh temporary folder, VANTREL_REGISTRY pointing
// into it while the object lives, and the folder removed afterwards.
#pragma once

#include <string>
#include <vector>

class ScopedRegistry {
 public:
  ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;
  ~ScopedRegistry();

  const std::string& Folder() const { return folder_; }
  const std::string& File() const { return file_; }

  // The file's bytes ("" when there is none), and replacing them as another program would.
  std::string Read() const;
  void Write(const std::string& text) const;
  // The names in the folder, sorted.
  std::vector<std::string> FolderEntries() const;

 private:
  std::string folder_;
  std::string file_;
  std::string previous_;
  bool hadPrevious_ = false;
};

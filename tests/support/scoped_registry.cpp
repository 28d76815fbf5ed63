/*
 * Swaps the process-wide VANTREL_REGISTRY variable to a path in a new folder and puts the earlier
 * state back at the end, whether set or unset. The constructor only chooses the file's name, so
 * the file is absent until something writes it. Because the variable is shared, overlapping
 * objects must end in the reverse order of their making.
 */
#include "tests/support/scoped_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

ScopedRegistry::ScopedRegistry() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vantrel-registry-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the folder's name is only known after this call.
  if (mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "cannot make a temporary folder";
  folder_ = pattern;
  file_ = folder_ + "/registry.reg";
  if (const char* previous = std::getenv("VANTREL_REGISTRY")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  setenv("VANTREL_REGISTRY", file_.c_str(), 1);
}

ScopedRegistry::~ScopedRegistry() {
  if (hadPrevious_)
    setenv("VANTREL_REGISTRY", previous_.c_str(), 1);
  else
    unsetenv("VANTREL_REGISTRY");
  // With an error_code the removal does not throw on a file system error, which would end the
  // program here.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ScopedRegistry::Read() const {
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ScopedRegistry::Write(const std::string& text) const {
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> ScopedRegistry::FolderEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Fuzz target for the registry file parser: any text either is refused or parses to contents that
// write out and read back unchanged. Built with -DVANTREL_FUZZ=ON and clang; not part of the tests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegistryTree tree;
  std::string error;
  if (!ParseRegistryText(text, &tree, &error))
    return 0;
  RegistryTree again;
  if (!ParseRegistryText(FormatRegistryText(tree), &again, &error) || !(again == tree))
    std::abort();
  return 0;
}

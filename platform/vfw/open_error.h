// Why the calling thread's last AVIFileOpenA failed, in words for a person.
#pragma once

#include <string>

namespace vfw {

void SetOpenError(std::string reason);
const char* OpenError();

}  // namespace vfw

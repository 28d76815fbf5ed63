// The files of one drop, behind its HDROP.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/user_types.h"

struct HDROP__ {
  std::vector<std::string> paths;
};

/*
 * Keeps one failure text per thread, so concurrent opens do not overwrite each other's reason.
 */
#include "platform/vfw/open_error.h"

namespace vfw {
namespace {

thread_local std::string open_error;

}  // namespace

void SetOpenError(std::string reason) {
  open_error = std::move(reason);
}

const char* OpenError() {
  return open_error.c_str();
}

}  // namespace vfw

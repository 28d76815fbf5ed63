// Scripts nest calls thousands deep, more than the stack of an ordinary thread holds, so they
// are evaluated on a thread of the frame server's own with a large stack.
#pragma once

#include <functional>

namespace avs {

// Runs `work` on a script thread and waits for it; on such a thread already, runs it right there.
// What `work` throws is thrown to the caller. Throws Error when no thread can be started.
void RunOnScriptThread(const std::function<void()>& work);

}  // namespace avs

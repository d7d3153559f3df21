#pragma once

#include "pdf/hooks.h"

#include <functional>

namespace pdf {

// The stack of the thread a run works on. The PDF library walks page trees, form fields and
// nested objects recursively, half a kilobyte a level; Windows gives the main thread 1 MiB,
// which a damaged or odd file ten thousand levels deep would overflow.
constexpr unsigned kRunStackBytes = 64u << 20;

// Runs `work` on a thread of its own with a stack of kRunStackBytes and waits for it: still
// one run at a time, only on a larger stack. Whatever `work` asks through the hooks it is
// given (passwords, progress; from any thread `work` starts) is asked of `hooks` on the
// calling thread, one question at a time, which meanwhile
// calls `hooks.waiting` every few hundredths of a second. What `work` throws is thrown here.
void runOnLargeStack(const RunHooks& hooks, const std::function<void(const RunHooks&)>& work);

}  // namespace pdf

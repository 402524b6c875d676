// Capture of the debugger output for tests. The hook sees every
// OutputDebugStringW/A text as given (UTF-16; the narrow form widened from
// code page 1252), before it is written to standard error. One hook per
// process; nullptr removes it. The hook runs on the calling thread and must
// not call OutputDebugString itself.
#pragma once

#include <string_view>

namespace platform::debug {

using OutputHook = void (*)(std::u16string_view text, void* context);
void SetOutputHook(OutputHook hook, void* context);

}  // namespace platform::debug

// The VM wrapper's fatal end of a run from inside a native method, for
// natives that the porting layer binds itself.
#pragma once

// Ends the VM run with the message; never returns.
[[noreturn]] void mxNativeMethod_fatal(const char* message);

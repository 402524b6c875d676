// Which loaded module a code address belongs to, for tests that act only on
// what a plug-in itself does (a failure injected into its own calls).
#pragma once

namespace test_support {

// Whether address lies in a loaded program or shared object whose file
// name holds nameFragment.
bool CodeIsIn(const void* address, const char* nameFragment);

}  // namespace test_support

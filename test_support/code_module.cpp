/*
 * Asks the dynamic linker which loaded file holds an address and searches its name.
 */
#include "code_module.h"

#include <dlfcn.h>

#include <cstring>

namespace test_support {

bool CodeIsIn(const void* address, const char* nameFragment)
{
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, nameFragment);
}

}  // namespace test_support

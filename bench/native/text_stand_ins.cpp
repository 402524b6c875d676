// Native stand-ins for what the text path needs of the runtime around it:
// the program host's services (no test loop, no suite running, so the run's
// default font draws from the glyph cache), the run's settings (none: the
// fonts keep their built-in cell heights) and a device root of its own for
// the platform's GDI (an empty profile: the real faces, not the test face).
#include "device_root.h"
#include "kve_run_services.h"
#include "utils/reg_util.h"

#include "core/device_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

const KveRunServices& kve_runServices()
{
    static const KveRunServices none{};
    return none;
}

namespace RegUtil {
DWORD GetSettingDwordByName(const WCHAR*)
{
    return 0;
}
}  // namespace RegUtil

namespace test_support {

DeviceRoot::DeviceRoot()
{
    char pattern[] = "/tmp/moltra-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "bench: cannot make a device root\n");
        std::exit(1);
    }
    path_ = pattern;
    std::filesystem::create_directories(path_ + "/fs");
    std::filesystem::create_directories(path_ + "/run");
    std::ofstream(path_ + "/profile.conf").flush();
    platform::device::SetRoot(path_);
}

DeviceRoot::~DeviceRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support

/*
 * Counts down calls per API name and tells the calling platform function when to fail. A count
 * comes from FailNthCall or, on a name's first check, from the device profile; one mutex guards
 * both maps.
 */
#include "core/fault.h"

#include "core/device_root.h"

#include <map>
#include <mutex>
#include <string>

namespace platform::core {

namespace {
struct Faults {
    std::mutex lock;
    std::map<std::string, int> countdown;
    std::map<std::string, bool> profileChecked;
};
Faults& TheFaults()
{
    static Faults* f = new Faults;
    return *f;
}
}  // namespace

void FailNthCall(const char* api, int nth)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> guard(f.lock);
    f.countdown[api] = nth;
    // Keeps the first ShouldFail from replacing this count with the profile's.
    f.profileChecked[api] = true;
}

void ClearFaults()
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> guard(f.lock);
    f.countdown.clear();
    f.profileChecked.clear();
}

bool ShouldFail(const char* api)
{
    Faults& f = TheFaults();
    std::lock_guard<std::mutex> guard(f.lock);
    std::string key(api);
    if (!f.profileChecked[key]) {
        f.profileChecked[key] = true;
        if (device::HasRoot()) {
            int64_t n = device::ProfileInt("fault." + key, 0);
            if (n > 0)
                f.countdown[key] = static_cast<int>(n);
        }
    }
    auto it = f.countdown.find(key);
    if (it == f.countdown.end() || it->second <= 0)
        return false;
    // With a count of 3, two calls leave 2 and then 1; the third reaches 0, fails and drops the
    // entry, so later calls succeed.
    if (--it->second == 0) {
        f.countdown.erase(it);
        return true;
    }
    return false;
}

}  // namespace platform::core

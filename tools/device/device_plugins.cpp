/*
 * Puts the built plug-ins on the device and downloads files through the device's browser.
 * InstallPlugins maps each plug-in's device path to its host library in programs.conf, leaves a
 * placeholder file at that path, and only then has Register load the library by the device path
 * and run its registration. Browse works out where a download is saved, runs it with debug output
 * quieted, and prints what was stored.
 */
#include "device_plugins.h"

#include "quiet_debug_output.h"

#include "core/device_root.h"
#include "core/utf.h"
#include "net/browser.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tools::device {

namespace {

// The plug-ins a build puts beside the programs, as "<name>.so", and the
// device folder each is installed in: the SMS filter registers its bare
// name, which the messaging store (\Windows\msgstore.exe) finds beside itself.
struct Plugin {
    // Serves for both sides: the host library is this name with .so, the device's file the same
    // name with .dll.
    const char* name;
    const char* deviceFolder;  // device path form
    // Must name the same folder as deviceFolder, or the placeholder file would lie elsewhere than
    // the path that is registered.
    const char* hostFolder;    // under the device's fs/
};
const Plugin kPlugins[] = {
    {"dorvane", "\\Program Files\\Moltra\\", "Program Files/Moltra"},
    {"MoltraSmsMsgFilter", "\\Windows\\", "Windows"},
};

typedef HRESULT(STDAPICALLTYPE* RegisterServer)();

// The library stays loaded only for the call of its DllRegisterServer. *error is written only on
// failure.
bool Register(const std::u16string& devicePath, std::string* error)
{
    const std::string name = platform::core::ToUtf8(devicePath);
    HMODULE module = LoadLibraryW(devicePath.c_str());
    if (!module) {
        *error = "cannot load " + name + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto registerServer = reinterpret_cast<RegisterServer>(
        reinterpret_cast<void*>(GetProcAddressA(module, "DllRegisterServer")));
    // A missing export becomes a failure code too, so both cases share the path below, where the
    // pointer tells which message fits.
    HRESULT hr = registerServer ? registerServer() : E_NOTIMPL;
    FreeLibrary(module);
    if (FAILED(hr)) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
        *error = name + (registerServer ? " did not register: " + std::string(text) : " has no DllRegisterServer");
        return false;
    }
    return true;
}

// The browser's download; what its MIME filter traces is for developers.
HRESULT QuietBrowseToFile(const std::string& url, const std::string& target, platform::net::BrowseResult* result)
{
    // Lives until the function returns, and so covers the whole download.
    QuietDebugOutput quiet;
    return platform::net::BrowseToFile(platform::core::FromUtf8(url), platform::core::FromUtf8(target), result);
}

}  // namespace

bool InstallPlugins(const std::string& programDir, std::string* error)
{
    namespace fs = std::filesystem;
    const std::string root = platform::device::RootPath();
    for (const Plugin& plugin : kPlugins) {
        const std::string name = plugin.name;
        const fs::path install = fs::path(root) / "fs" / plugin.hostFolder;
        // Made absolute because programs.conf is read later, when a path relative to the present
        // working directory could mean another file.
        const fs::path host = fs::absolute(fs::path(programDir) / (name + ".so"));
        std::error_code ec;
        // A plug-in that was not built is skipped without an error; a path that cannot be examined
        // counts as absent too.
        if (!fs::exists(host, ec))
            continue;
        // For the SMS filter this gives \Windows\MoltraSmsMsgFilter.dll.
        const std::string devicePath = std::string(plugin.deviceFolder) + name + ".dll";
        {
            // Appending keeps the lines already there. The inner block closes the file before
            // Register loads the library.
            std::ofstream programs(root + "/programs.conf", std::ios::app);
            programs << devicePath << '=' << host.string() << '\n';
            // A file at the device path, so the device's file system shows the library.
            std::ofstream(install / (name + ".dll")) << "library " << name << '\n';
            if (!programs.flush()) {
                *error = "cannot write " + root + "/programs.conf";
                return false;
            }
        }
        // A failure stops the loop, but the plug-ins before this one stay registered.
        if (QuietDebugOutput quiet; !Register(platform::core::FromUtf8(devicePath), error))
            return false;
    }
    return true;
}

int Browse(const std::string& url, const std::string& devicePath)
{
    std::string target = devicePath;
    if (target.empty()) {
        std::string file = url.substr(0, url.find_first_of("?#"));
        file = file.substr(file.find_last_of('/') + 1);
        // A URL ending in a slash leaves no name, the dot names mean folders, and a backslash
        // would act as a separator in the device path built below.
        if (file.empty() || file == "." || file == ".." || file.find('\\') != std::string::npos) {
            std::fprintf(stderr, "moltra-device: the URL names no file; give the device file to save it as\n");
            return 1;
        }
        target = "\\My Documents\\" + file;
    }
    platform::net::BrowseResult result;
    const HRESULT hr = QuietBrowseToFile(url, target, &result);
    if (FAILED(hr)) {
        std::fprintf(stderr, "moltra-device: the browser could not download %s: %s (0x%08lX)\n", url.c_str(),
                     platform::core::ToUtf8(result.errorText).c_str(), static_cast<unsigned long>(hr));
        return 1;
    }
    std::printf("%lu bytes of %s saved as %s", result.bytes,
                result.contentType.empty() ? "no named type" : result.contentType.c_str(), target.c_str());
    if (!result.filter.empty())
        std::printf(", through the MIME filter %s", platform::core::ToUtf8(result.filter).c_str());
    std::printf("\n");
    return 0;
}

}  // namespace tools::device

// LoadLibraryW and friends: the process's table of loaded modules.
#include "module/module_table.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"
#include "module/device_file.h"
#include "module/library_table.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <windows.h>

namespace platform::module {

namespace {

enum class ModuleKind { Program, Library, Plugin, DataFile };

// The address of a Module is the HMODULE handed out, so it must not move while loaded. Which
// fields are filled depends on the kind: exports for a Library, shared (the dlopen handle) for a
// Plugin, image for a DataFile.
struct Module {
    ModuleKind kind = ModuleKind::Program;
    std::u16string path;  // what GetModuleFileNameW reports
    std::string key;      // what makes two loads the same module
    int references = 1;
    std::vector<LibraryExport> exports;
    void* shared = nullptr;
    MuiImage image;
};

// The lock is recursive because a plug-in's DllMain runs while it is held and may call
// LoadLibraryW or GetProcAddress on the same thread. The program is a member and not a map entry,
// so FreeLibrary cannot remove it.
struct State {
    std::recursive_mutex lock;
    Module program;
    std::map<Module*, std::unique_ptr<Module>> modules;
    // The program's language module, loaded at the first resource lookup.
    std::unique_ptr<Module> programLanguage;
};

void DropProgramLanguage();

State& TheState()
{
    // The initialiser of a function static runs once, even with several threads arriving together,
    // so the reset hook is added once. The state is never deleted, which keeps handles usable
    // during process exit.
    static State* state = [] {
        State* s = new State;
        device::AddResetHook(DropProgramLanguage);
        return s;
    }();
    return *state;
}

// Runs on a device reset, after which the next ResourceImage call for the program reads its
// language module again. An image pointer or entry obtained from the old one ends here.
void DropProgramLanguage()
{
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.programLanguage.reset();
}

HMODULE Fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

// Looks a handle up; nullptr for one the process never got.
Module* Find(State& s, HMODULE handle)
{
    if (!handle)
        return &s.program;
    Module* module = reinterpret_cast<Module*>(handle);
    if (module == &s.program)
        return module;
    // The handle is compared as a map key and not dereferenced, so a value that is not in the
    // table gives nullptr without its memory being read.
    return s.modules.count(module) ? module : nullptr;
}

// The kind is part of the match because each kind forms its key differently: canonical name for a
// Library, host path for a Plugin, folded device path for a DataFile. One file loaded both as code
// and as data is therefore two modules.
Module* FindByKey(State& s, ModuleKind kind, const std::string& key)
{
    for (auto& [pointer, module] : s.modules)
        if (module->kind == kind && module->key == key)
            return pointer;
    return nullptr;
}

HMODULE Insert(State& s, std::unique_ptr<Module> module)
{
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards; from
    // here the map owns the module.
    Module* pointer = module.get();
    s.modules[pointer] = std::move(module);
    return reinterpret_cast<HMODULE>(pointer);
}

// Folds case and slashes so that spellings of one path share a module: "/Windows/App.MUI" and
// "\windows\app.mui" both give "\windows\app.mui". Relative parts are not resolved.
std::string DataFileKey(std::u16string_view path)
{
    std::u16string folded(path);
    for (char16_t& c : folded)
        c = c == u'/' ? u'\\' : towlower(c);
    return core::ToUtf8(folded);
}

// Reads and checks a language module; nullptr with the last error set.
std::unique_ptr<Module> ReadDataFile(std::u16string_view path)
{
    // The result is not in the table yet. LoadDataFile inserts it, whereas ResourceImage keeps it
    // apart as the program's language module, which has no handle and cannot be found by name.
    auto module = std::make_unique<Module>();
    module->kind = ModuleKind::DataFile;
    module->path = path;
    module->key = DataFileKey(path);
    std::vector<unsigned char> bytes;
    if (DWORD error = ReadDeviceFile(path, &bytes)) {
        SetLastError(error);
        return nullptr;
    }
    std::string reason;
    if (!module->image.Parse(std::move(bytes), &reason)) {
        core::TraceLine("LoadLibraryExW: %s refused: %s", core::ToUtf8(path).c_str(), reason.c_str());
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    return module;
}

// The caller holds the lock, so no other thread can insert the same key between the search and the
// Insert. A file that fails to read or parse leaves the table unchanged.
HMODULE LoadDataFile(State& s, std::u16string_view path)
{
    if (Module* loaded = FindByKey(s, ModuleKind::DataFile, DataFileKey(path))) {
        ++loaded->references;
        return reinterpret_cast<HMODULE>(loaded);
    }
    std::unique_ptr<Module> module = ReadDataFile(path);
    if (!module)
        return nullptr;
    return Insert(s, std::move(module));
}

typedef BOOL(WINAPI* DllEntry)(HINSTANCE, DWORD, LPVOID);

// The plug-in's entry point, called as the device's loader calls it around
// loading and unloading; nullptr when the object has none.
DllEntry EntryPoint(const Module& module)
{
    dlerror();
    return reinterpret_cast<DllEntry>(dlsym(module.shared, "DllMain"));
}

// A shared object at a host path; devicePath is what GetModuleFileNameW
// reports for it (the host path itself when loaded by that).
HMODULE LoadPlugin(State& s, const std::string& host, std::u16string_view devicePath)
{
    // A repeated load only adds a reference; DllMain is not called again.
    if (Module* loaded = FindByKey(s, ModuleKind::Plugin, host)) {
        ++loaded->references;
        return reinterpret_cast<HMODULE>(loaded);
    }
    struct stat64 info;
    // Tested ahead of dlopen to tell a missing file (ERROR_MOD_NOT_FOUND) from one that exists but
    // cannot be loaded (ERROR_BAD_EXE_FORMAT).
    if (stat64(host.c_str(), &info) != 0)
        return Fail(ERROR_MOD_NOT_FOUND);
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
    // RTLD_LOCAL keeps the plug-in's symbols from satisfying those of objects loaded later.
    void* shared = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!shared) {
        const char* why = dlerror();
        core::TraceLine("LoadLibraryW: %s: %s", host.c_str(), why ? why : "cannot load");
        return Fail(ERROR_BAD_EXE_FORMAT);
    }
    auto module = std::make_unique<Module>();
    module->kind = ModuleKind::Plugin;
    module->path = devicePath;
    module->key = host;
    module->shared = shared;
    // Looked up before the module is moved into the table, as the local pointer is empty after
    // that.
    const DllEntry entry = EntryPoint(*module);
    // Entered before the entry point runs, so that the handle it is given
    // answers GetModuleFileNameW and GetProcAddress.
    HMODULE handle = Insert(s, std::move(module));
    if (entry && !entry(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
        core::TraceLine("LoadLibraryW: %s refused to load (DllMain)", host.c_str());
        // The refusing plug-in still gets its detach call while its handle is valid. Then the
        // table entry goes, and last the code itself is unmapped; erasing a Module does not close
        // its shared object, hence the separate dlclose on the local copy.
        entry(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
        s.modules.erase(reinterpret_cast<Module*>(handle));
        dlclose(shared);
        return Fail(ERROR_DLL_INIT_FAILED);
    }
    return handle;
}

// The device paths where the loader looks for a library name: a device path
// as it stands; a bare name in the program's folder, then in \Windows. A
// name without extension means a ".dll".
std::vector<std::u16string> InstalledCandidates(std::u16string_view name)
{
    std::u16string file(name);
    const size_t slash = file.find_last_of(u"\\/");
    // The dot is searched for only after the last slash, so one in a folder name does not count as
    // an extension: "\Apps.v2\plug" becomes "\Apps.v2\plug.dll".
    const size_t base = slash == std::u16string::npos ? 0 : slash + 1;
    if (file.find(u'.', base) == std::u16string::npos)
        file += u".dll";
    if (slash != std::u16string::npos)
        return {file};
    std::u16string program = ProgramDevicePath();
    // For the program "\Program Files\Moltra\Moltra_VM.exe" the name "plug" gives "\Program
    // Files\Moltra\plug.dll", then "\Windows\plug.dll". A program path without a backslash gives
    // an empty folder, because npos + 1 wraps to 0.
    std::u16string folder = program.substr(0, program.find_last_of(u'\\') + 1);
    return {folder + file, u"\\Windows\\" + file};
}

// A library installed on the device as a shared object (programs.conf).
HMODULE LoadInstalledLibrary(State& s, std::u16string_view name)
{
    for (const std::u16string& candidate : InstalledCandidates(name)) {
        std::string host = device::InstalledHostPath(core::ToUtf8(candidate));
        // The first readable candidate decides the result: if it fails to load, the next one is
        // not tried.
        if (!host.empty() && access(host.c_str(), R_OK) == 0)
            return LoadPlugin(s, host, candidate);
    }
    core::TraceUnsupported("LoadLibraryW", core::ToUtf8(name).c_str());
    return Fail(ERROR_MOD_NOT_FOUND);
}

// Registered and built-in libraries come before installed files, and they are matched by file name
// alone, so a folder in the name is ignored for them. One that the profile switches off fails
// outright and does not fall back to an installed file of that name.
HMODULE LoadDeviceLibrary(State& s, std::u16string_view name)
{
    std::string canonical = CanonicalLibraryName(name);
    std::vector<LibraryExport> exports;
    if (!FindLibrary(canonical, &exports))
        return LoadInstalledLibrary(s, name);
    if (!LibraryPresentOnDevice(canonical))
        return Fail(ERROR_MOD_NOT_FOUND);
    if (Module* loaded = FindByKey(s, ModuleKind::Library, canonical)) {
        ++loaded->references;
        return reinterpret_cast<HMODULE>(loaded);
    }
    auto module = std::make_unique<Module>();
    module->kind = ModuleKind::Library;
    module->path = u"\\Windows\\" + core::FromUtf8(canonical);
    module->key = canonical;
    // The module keeps its own copy of the exports, so registering or unregistering the library
    // later does not change what a loaded handle resolves.
    module->exports = std::move(exports);
    return Insert(s, std::move(module));
}

std::u16string Basename(const std::u16string& path)
{
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

FARPROC ProcAddress(HMODULE handle, bool byOrdinal, WORD ordinal, const std::string& name)
{
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    Module* module = Find(s, handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module->kind == ModuleKind::Library) {
        // Ordinal 0 marks an export that has only a name, so a request for ordinal 0 must not
        // match it. Names are compared with case. The program and data files have no exports here
        // and fall through to ERROR_PROC_NOT_FOUND.
        for (const LibraryExport& e : module->exports)
            if (byOrdinal ? (e.ordinal != 0 && e.ordinal == ordinal) : (e.name && name == e.name))
                return e.function;
        std::string what = module->key + "!" + (byOrdinal ? "#" + std::to_string(ordinal) : name);
        core::TraceUnsupported("GetProcAddress", what.c_str());
    } else if (module->kind == ModuleKind::Plugin) {
        if (byOrdinal) {
            core::TraceUnsupported("GetProcAddress", "ordinals of plug-ins");
        } else {
            dlerror();
            if (void* symbol = dlsym(module->shared, name.c_str()))
                return reinterpret_cast<FARPROC>(symbol);
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

}  // namespace

std::u16string ProgramDevicePath()
{
    if (const char* path = std::getenv("MOLTRA_MODULE_PATH"); path && *path)
        return core::FromUtf8(path);
    std::string name;
    char exe[4096];
    // readlink does not terminate its result, so one byte of the buffer is held back for the zero
    // written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        name = exe;
        size_t slash = name.find_last_of('/');
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
    } else {
        name = program_invocation_short_name;
    }
    // The length test comes first so that stepping back four characters stays inside the string.
    // "Game.EXE" is kept as it is, "game" becomes "game.exe".
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".exe") != 0)
        name += ".exe";
    return u"\\Program Files\\Moltra\\" + core::FromUtf8(name);
}

// The lock is released on return, but the image stays owned by its module: the pointer holds until
// that module is freed or, for the program, until a device reset.
const MuiImage* ResourceImage(HMODULE handle)
{
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    Module* module = Find(s, handle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (module->kind == ModuleKind::DataFile)
        return &module->image;
    if (module->kind == ModuleKind::Program) {
        if (!s.programLanguage) {
            std::u16string program = ProgramDevicePath();
            // Tries the user's language first, then 0x0409. A language of 0x0407 makes the path
            // "...\Moltra_VM.exe.0407.mui". When neither file loads, nothing is remembered and the
            // next call tries again.
            for (LANGID language : {GetUserDefaultUILanguage(), LANGID(0x0409)}) {
                char16_t suffix[16];
                _snwprintf(suffix, 16, u".%04X.mui", language);
                // ReadDataFile sets the last error when a language is absent; restoring it keeps a
                // failed first try from showing through when the second one succeeds.
                DWORD saved = GetLastError();
                s.programLanguage = ReadDataFile(program + suffix);
                SetLastError(saved);
                if (s.programLanguage)
                    break;
            }
        }
        if (s.programLanguage)
            return &s.programLanguage->image;
    }
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
}

const MuiImage* ImageOwning(const MuiResourceEntry* entry)
{
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The entry is recognised by its address alone, so it must be a pointer into an image's own
    // table and not a copy. The program's language module is asked separately because it is not in
    // the map.
    if (s.programLanguage && s.programLanguage->image.Owns(entry))
        return &s.programLanguage->image;
    for (auto& [pointer, module] : s.modules)
        if (module->kind == ModuleKind::DataFile && module->image.Owns(entry))
            return &module->image;
    return nullptr;
}

}  // namespace platform::module

using namespace platform::module;

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    if (!lpLibFileName || !*lpLibFileName || hFile)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~static_cast<DWORD>(LOAD_LIBRARY_AS_DATAFILE)) {
        platform::core::TraceUnsupported("LoadLibraryExW", "flags");
        return Fail(ERROR_INVALID_PARAMETER);
    }
    State& s = TheState();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::u16string_view name(lpLibFileName);
    if (dwFlags & LOAD_LIBRARY_AS_DATAFILE)
        return LoadDataFile(s, name);
    // A leading "/" means a host path, which goes straight to the plug-in loader without the
    // library table or the device's folders. Names with backslashes and bare names take the device
    // route.
    if (name[0] == u'/')
        return LoadPlugin(s, platform::core::ToUtf8(name), name);
    return LoadDeviceLibrary(s, name);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    State& s = TheState();
    // Declared outside the locked block so that the Module is destroyed, and its shared object
    // closed, after the lock is released; dlclose can run the plug-in's own destructors.
    std::unique_ptr<Module> released;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // Find takes a null handle for the program, but freeing null is an error, so it is turned
        // away first.
        Module* module = hLibModule ? Find(s, hLibModule) : nullptr;
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (module == &s.program)
            return TRUE;
        if (--module->references > 0)
            return TRUE;
        // The entry point learns of the unload while its handle is valid.
        if (module->kind == ModuleKind::Plugin)
            if (const DllEntry entry = EntryPoint(*module))
                entry(reinterpret_cast<HINSTANCE>(hLibModule), DLL_PROCESS_DETACH, nullptr);
        // Ownership leaves the map before the entry is erased, because released->shared is still
        // needed below.
        released = std::move(s.modules[module]);
        s.modules.erase(module);
    }
    if (released->shared)
        dlclose(released->shared);
    return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName)
{
    State& s = TheState();
    if (!lpModuleName)
        return reinterpret_cast<HMODULE>(&s.program);
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::u16string name(lpModuleName);
    // Only the file names are compared, without case, so a path in another folder that ends in the
    // program's name also gives the program. No reference is added to whatever module is found.
    if (_wcsicmp(Basename(name).c_str(), Basename(ProgramDevicePath()).c_str()) == 0)
        return reinterpret_cast<HMODULE>(&s.program);
    for (ModuleKind kind : {ModuleKind::Library, ModuleKind::Plugin, ModuleKind::DataFile}) {
        std::string key = kind == ModuleKind::Library  ? CanonicalLibraryName(name)
                          : kind == ModuleKind::Plugin ? platform::core::ToUtf8(name)
                                                       : DataFileKey(name);
        if (Module* module = FindByKey(s, kind, key))
            return reinterpret_cast<HMODULE>(module);
    }
    // A plug-in installed on the device, by its device path or bare name.
    const bool bare = name.find_first_of(u"\\/") == std::u16string::npos;
    for (auto& [pointer, module] : s.modules)
        if (module->kind == ModuleKind::Plugin &&
            _wcsicmp((bare ? Basename(module->path) : module->path).c_str(), name.c_str()) == 0)
            return reinterpret_cast<HMODULE>(pointer);
    return Fail(ERROR_MOD_NOT_FOUND);
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    std::u16string path;
    {
        State& s = TheState();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        Module* module = Find(s, hModule);
        if (!module) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // The program's path is worked out on each call, as its path field stays empty.
        path = module == &s.program ? ProgramDevicePath() : module->path;
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The comparison is strict to leave room for the zero. A 10-character path fits a buffer of 11
    // and returns 10; a buffer of 10 gets 9 characters and a zero, and also returns 10, but with
    // ERROR_INSUFFICIENT_BUFFER set.
    if (path.size() < nSize) {
        std::memcpy(lpFilename, path.c_str(), (path.size() + 1) * sizeof(char16_t));
        return static_cast<DWORD>(path.size());
    }
    // Cut and terminated, with the buffer's size as the result.
    std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(char16_t));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

FARPROC WINAPI GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName)
{
    // A pointer value below 0x10000 is an ordinal and not an address, so this test must come
    // before the name is read. Null counts as ordinal 0, which matches no export.
    if (IS_INTRESOURCE(lpProcName))
        return ProcAddress(hModule, true, LOWORD(lpProcName), std::string());
    return ProcAddress(hModule, false, 0, platform::core::ToUtf8(lpProcName));
}

FARPROC WINAPI GetProcAddressA(HMODULE hModule, LPCSTR lpProcName)
{
    // The same ordinal test as in the wide form; a real name is passed on without conversion.
    if (IS_INTRESOURCE(lpProcName))
        return ProcAddress(hModule, true, LOWORD(lpProcName), std::string());
    return ProcAddress(hModule, false, 0, lpProcName);
}

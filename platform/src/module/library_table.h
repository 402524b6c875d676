// The device libraries the platform provides ("cellcore.dll", "aygshell.dll",
// ...), by name and by ordinal, as LoadLibraryW/GetProcAddress hand them out.
//
// A library is present on every device unless the device profile says
// "library.<lower-case name>=0" (for example "library.ril.dll=0"); loading it
// then fails with ERROR_MOD_NOT_FOUND, as on a phone without it.
//
// The libraries are implemented in areas above this one (the shell, the
// connection manager), so the list of them is not made here: the platform's
// top-level unit (builtin_libraries.cpp, linked into every program as an
// object file) defines BuiltinLibraries() and names each area's export table.
// Programs that bind a library only by ordinal reference nothing else of its
// area, so a static registration object in the area would be dropped by the
// linker; the explicit list keeps every library in every program.
#pragma once

#include <windef.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::module {

struct LibraryExport {
    const char* name;  // nullptr when the function has only an ordinal
    WORD ordinal;      // 0 when the function has only a name
    FARPROC function;
};

struct BuiltinLibrary {
    const char* name;  // canonical: lower case, with extension
    std::vector<LibraryExport> (*exports)();
};

// Defined by the platform's top-level unit, not by this area.
std::span<const BuiltinLibrary> BuiltinLibraries();

// Registers a library for this process (tests), replacing one of the same
// name, built-in ones included. Names compare without case, and ".dll" is
// implied when the name has no extension.
void RegisterLibrary(std::string_view name, std::vector<LibraryExport> exports);
void UnregisterLibrary(std::string_view name);

// For the loader: the canonical name ("ril.dll") of a library name or path
// ("\Windows\RIL.DLL", "ril"), and its exports when registered.
std::string CanonicalLibraryName(std::u16string_view nameOrPath);
bool FindLibrary(const std::string& canonicalName, std::vector<LibraryExport>* exports);
bool LibraryPresentOnDevice(const std::string& canonicalName);

}  // namespace platform::module

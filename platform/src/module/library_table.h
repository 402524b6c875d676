// The device libraries the platform provides ("cellcore.dll", "ril.dll",
// ...): each area that implements a library registers its exported
// functions here, by name and by ordinal, and LoadLibraryW/GetProcAddress
// hand them out.
//
// A library is present on every device unless the device profile says
// "library.<lower-case name>=0" (for example "library.ril.dll=0"); loading it
// then fails with ERROR_MOD_NOT_FOUND, as on a phone without it.
//
// Registration runs from a static LibraryRegistrar in the area's source. The
// linker keeps that object only when the program references something in
// the same file (or links the area whole), so put the registrar next to a
// function the platform always uses.
#pragma once

#include <windef.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform::module {

struct LibraryExport {
    const char* name;  // nullptr when the function has only an ordinal
    WORD ordinal;      // 0 when the function has only a name
    FARPROC function;
};

// Registers a library, replacing one of the same name. Names compare without
// case, and ".dll" is implied when the name has no extension.
void RegisterLibrary(std::string_view name, std::vector<LibraryExport> exports);
void UnregisterLibrary(std::string_view name);

struct LibraryRegistrar {
    LibraryRegistrar(const char* name, std::initializer_list<LibraryExport> exports)
    {
        RegisterLibrary(name, std::vector<LibraryExport>(exports));
    }
};

// For the loader: the canonical name ("ril.dll") of a library name or path
// ("\Windows\RIL.DLL", "ril"), and its exports when registered.
std::string CanonicalLibraryName(std::u16string_view nameOrPath);
bool FindLibrary(const std::string& canonicalName, std::vector<LibraryExport>* exports);
bool LibraryPresentOnDevice(const std::string& canonicalName);

}  // namespace platform::module

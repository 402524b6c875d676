/*
 * Resolves a library name to its exports from two sources: a mutex-guarded map filled at run time,
 * and the built-in list, consulted only when the map has no entry. Registering and unregistering
 * reduce the name to canonical form themselves, while FindLibrary compares its argument as given,
 * so callers pass it through CanonicalLibraryName first. Whether the device has a library is a
 * separate question, answered from the profile.
 */
#include "module/library_table.h"

#include "core/device_root.h"
#include "core/utf.h"

#include <map>
#include <mutex>

namespace platform::module {

namespace {

struct Table {
    std::mutex lock;
    std::map<std::string, std::vector<LibraryExport>> libraries;
};

Table& TheTable()
{
    // Never deleted, so a call made while static objects are being destroyed still finds a live
    // table.
    static Table* table = new Table;
    return *table;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "\Windows\RIL" loses its folder, is lowered and gains the extension: "ril.dll". A path ending in
// a slash gives an empty string.
std::string Canonical(std::string name)
{
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    name = Lower(name);
    if (!name.empty() && name.find('.') == std::string::npos)
        name += ".dll";
    return name;
}

}  // namespace

void RegisterLibrary(std::string_view name, std::vector<LibraryExport> exports)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.libraries[Canonical(std::string(name))] = std::move(exports);
}

void UnregisterLibrary(std::string_view name)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.libraries.erase(Canonical(std::string(name)));
}

std::string CanonicalLibraryName(std::u16string_view nameOrPath)
{
    return Canonical(core::ToUtf8(nameOrPath));
}

bool FindLibrary(const std::string& canonicalName, std::vector<LibraryExport>* exports)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.libraries.find(canonicalName);
    if (found != table.libraries.end()) {
        if (exports)
            *exports = found->second;
        return true;
    }
    for (const BuiltinLibrary& library : BuiltinLibraries()) {
        if (canonicalName != library.name)
            continue;
        if (exports)
            *exports = library.exports();
        return true;
    }
    return false;
}

bool LibraryPresentOnDevice(const std::string& canonicalName)
{
    return device::ProfileInt("library." + canonicalName, 1) != 0;
}

}  // namespace platform::module

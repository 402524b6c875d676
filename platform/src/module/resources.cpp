// FindResourceW, LoadResource, LoadStringW and the rest, over the checked
// images of language modules.
#include "module/module_table.h"

#include <cstring>

#include <windows.h>

using namespace platform::module;

namespace {

// An HRSRC is the address of a table entry, so this cast only undoes the one in FindResourceExW.
// The value comes from the caller, so LoadResource and SizeofResource ask ImageOwning about it
// before they read a field.
const MuiResourceEntry* AsEntry(HRSRC resource)
{
    return reinterpret_cast<const MuiResourceEntry*>(resource);
}

}  // namespace

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage)
{
    if (!lpType || !lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const MuiImage* image = ResourceImage(hModule);
    if (!image)
        return nullptr;
    // A module holds one language; a neutral request or one of the same
    // primary language finds it.
    if (PRIMARYLANGID(wLanguage) != LANG_NEUTRAL && PRIMARYLANGID(wLanguage) != PRIMARYLANGID(image->Language())) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    }
    if (const MuiResourceEntry* entry = image->FindEntry(lpType, lpName))
        return reinterpret_cast<HRSRC>(const_cast<MuiResourceEntry*>(entry));
    // HasType runs only after a failed lookup, to tell a type the module lacks from a known type
    // without that name.
    SetLastError(image->HasType(lpType) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    // The two calls take type and name in opposite order. Language 0 is neutral, so the language
    // check lets it through.
    return FindResourceExW(hModule, lpType, lpName, 0);
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    const MuiImage* image = hResInfo ? ImageOwning(AsEntry(hResInfo)) : nullptr;
    if (!image) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // No copy is made: the pointer leads into the image's own bytes and lasts only as long as they
    // do. LockResource hands it back unchanged.
    return const_cast<unsigned char*>(image->Data(AsEntry(hResInfo)));
}

LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    if (!hResInfo || !ImageOwning(AsEntry(hResInfo))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return AsEntry(hResInfo)->size;
}

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    // A negative size must stop here, because the cast to size_t below would turn it into a huge
    // one.
    if (cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const MuiImage* image = ResourceImage(hInstance);
    if (!image)
        return 0;
    size_t length = 0;
    const char16_t* text = image->FindString(uID, &length);
    if (!text) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // The pointer forms hand out the module's own terminated copy.
    if (!lpBuffer)
        return static_cast<int>(reinterpret_cast<intptr_t>(text));
    // With size 0, lpBuffer is the place for a pointer, not for text.
    if (cchBufferMax == 0) {
        const char16_t* pointer = text;
        std::memcpy(lpBuffer, &pointer, sizeof pointer);
        return static_cast<int>(length);
    }
    // One unit is kept for the zero. With a buffer of 4, a text of 3 units is copied whole, while
    // one of 10 is cut to 3. The size is at least 1 here, so the subtraction cannot wrap.
    size_t n = length < static_cast<size_t>(cchBufferMax) ? length : static_cast<size_t>(cchBufferMax) - 1;
    std::memcpy(lpBuffer, text, n * sizeof(char16_t));
    lpBuffer[n] = 0;
    return static_cast<int>(n);
}

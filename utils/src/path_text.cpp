/*
 * Splits paths at the last slash of either kind, swaps extensions and replaces characters that
 * Windows file names forbid.
 */
#include "utils/file_util.h"

namespace PathUtil {

std::u16string GetFileName(const std::u16string& path)
{
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string GetDirectoryPart(const std::u16string& path)
{
    // With no slash the result is empty, whereas GetFileName then returns the whole path.
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string ChangeExtension(const std::u16string& path, const std::u16string& newExtension)
{
    // newExtension is appended as it stands, so it brings its own dot: "a.txt" with ".bak" becomes
    // "a.bak".
    size_t dot = path.rfind(u'.');
    return (dot == std::u16string::npos ? path : path.substr(0, dot)) + newExtension;
}

std::u16string& SanitizeFileName(std::u16string& out, const std::u16string& name, WCHAR replacement)
{
    static const std::u16string kForbidden = u"\\/:*?\"<>|";
    out = name;
    for (char16_t& c : out)
        if (c < 0x20 || kForbidden.find(c) != std::u16string::npos)
            c = replacement;
    return out;
}

}  // namespace PathUtil

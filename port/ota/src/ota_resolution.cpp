/*
 * Works out which descriptor (JAD) and archive (JAR) belong to one local target file and fills an
 * OtaPair with their data, locations or download URL. FindJadJarPair drives it: for a .jad it
 * reads the JAR URL and looks for a local archive before falling back to a URL; for a .jar it
 * looks for a descriptor of the same name and otherwise builds one from the manifest. A source
 * with a location but no data is one that was not read from disk, such as a URL.
 */
#include "port_ota/ota_resolution.h"

#include "kams_descriptor.h"
#include "kams_jar.h"
#include "kams_lines.h"
#include "mx_env.h"
#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Only the text is folded, and only A to Z, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::u16string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(prefix[i]))
            return false;
    }
    return true;
}

std::u16string Wide(const std::string& text)
{
    std::u16string out;
    StringUtil::Utf8StringToWString(text, out);
    return out;
}

// Returns the extension with its dot, in lower case: "Game.JAD" gives ".jad". A dot before the
// last slash belongs to a folder, so "C:\\a.b\\file" gives an empty string.
std::u16string ExtensionOf(const std::u16string& path)
{
    const size_t dot = path.rfind(u'.');
    const size_t slash = path.find_last_of(u"\\/");
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return {};
    std::u16string ext = path.substr(dot);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return ext;
}

// Travels through KamsSplitLines as the untyped context pointer: the key goes in, the value and
// the found flag come out.
struct Lookup {
    const char* key;
    size_t keyLength;
    std::string value;
    bool found = false;
};

// Compares length first, then bytes, so case matters and a key that is only a prefix does not
// match. The value is copied by its length, without relying on a terminating null.
int MatchKey(void* context, const char* key, uint32_t keyLength, const char* value, uint32_t valueLength)
{
    Lookup& lookup = *static_cast<Lookup*>(context);
    if (keyLength != lookup.keyLength || std::memcmp(key, lookup.key, keyLength) != 0)
        return 0;
    lookup.value.assign(value, valueLength);
    lookup.found = true;
    return 1;
}

// Allocator handed to the Kams environment; a size of zero or less gives null instead of reaching
// malloc, where a negative int would turn into a huge size_t.
void* EnvAlloc(int size)
{
    return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
}

void EnvFree(void* memory)
{
    std::free(memory);
}

// The Kams calls of a JAD made from a JAR raise this, caught below.
struct ExtractFailure {
    const char* what;
    int code;
};

// Appends without adding a line end, so callers pass the "\n" themselves. The buffer is enlarged
// first and the line is then written at the old end; a short write throws and abandons the whole
// descriptor.
void WriteLine(IByteArray& out, const std::string& line)
{
    const int before = out.GetSize();
    out.Resize(before + static_cast<int>(line.size()));
    if (out.Write(before, line.data(), static_cast<int>(line.size())) != static_cast<int>(line.size()))
        throw ExtractFailure{"actual chars written by m_os.Write() is not same as ", 29};
}

// A missing attribute and an error both give an empty string, so the generated descriptor then has
// the key with nothing after the colon.
std::string Attribute(mxEnv* env, KamsHandle manifest, int keyId)
{
    uint32_t length = 0;
    int err = 0;
    const char* value = KamsDescriptorGetValue(env, manifest, keyId, &length, &err);
    return value != nullptr && err == 0 ? std::string(value, length) : std::string();
}

}  // namespace

// The location is set before reading, so after a failure the source still names the path while
// hasData is false.
bool OtaSource_LoadFile(OtaSource& source, const std::u16string& path)
{
    source.hasLocation = true;
    source.location = path;
    source.data.Resize(0);
    source.hasData = FileUtil::LoadFile(path, source.data);
    return source.hasData;
}

// Drops data loaded earlier, so the source cannot pair a new URL with the bytes of another file.
void OtaSource_SetUrl(OtaSource& source, const std::u16string& url)
{
    source.hasLocation = true;
    source.location = url;
    source.hasData = false;
    source.data.Resize(0);
}

void OtaSource_Clear(OtaSource& source)
{
    source = OtaSource{};
}

// A key that is absent and a key with an empty value both give an empty string; callers cannot
// tell them apart.
std::string JadText_GetValue(const IByteArray& jad, const char* key)
{
    if (jad.GetSize() <= 0)
        return {};
    // The split rewrites its text, so it works on a copy.
    std::vector<char> copy(static_cast<size_t>(jad.GetSize()));
    jad.Read(0, copy.data(), jad.GetSize());
    Lookup lookup{key, std::strlen(key), {}, false};
    KamsSplitLines(copy.data(), static_cast<uint32_t>(copy.size()), KamsDescriptorMode::Jad, MatchKey, &lookup);
    return lookup.found ? lookup.value : std::string();
}

bool IsAbsoluteUrl(const std::u16string& url)
{
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
           StartsWithNoCase(url, "wsp://") || StartsWithNoCase(url, "ftp://");
}

// Accepts a name that cannot climb out of the folder it is joined to: "sub/g.jar" and "a/..b"
// pass, while "/g.jar", "C:g.jar" and "a/../g.jar" are refused. Only a whole segment equal to ".."
// counts.
bool IsLocalRelativeName(const std::u16string& name)
{
    if (name.empty() || name[0] == u'\\' || name[0] == u'/')
        return false;
    if (name.find(u':') != std::u16string::npos)
        return false;  // a drive or a scheme
    size_t start = 0;
    // Equality lets the empty segment after a trailing slash be examined; start then becomes size
    // + 1 and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
            end = name.size();
        const std::u16string segment = name.substr(start, end - start);
        if (segment == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

// jadPath is filled in even when the result is false.
bool FindJadWithSameName(const std::u16string& jarPath, std::u16string& jadPath)
{
    jadPath = PathUtil::ChangeExtension(jarPath, u".jad");
    return GetFileAttributesW(jadPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Builds descriptor text from the manifest of a JAR held in memory. The contents of jad count only
// when this returns true, since a failure midway can leave part of the lines in it.
bool ExtractJadFromJar(const IByteArray& jar, const std::u16string& jarLocation, IByteArray& jad)
{
    int status = 0;
    mxEnv* env = mxEnvInitializeWithHeapManager(EnvAlloc, EnvFree, &status);
    if (env == nullptr)
        return false;
    // Both start as invalid so that the cleanup after the catch closes just what was really
    // opened.
    KamsHandle jarHandle = KAMS_INVALID_HANDLE;
    KamsHandle manifest = KAMS_INVALID_HANDLE;
    bool written = false;
    try {
        int err = 0;
        jarHandle = KamsJarOpen(env, jar.GetSize(), jar.GetBuffer(), nullptr, &err);
        if (jarHandle == KAMS_INVALID_HANDLE)
            throw ExtractFailure{"KamsJarOpen failed", err};
        manifest = KamsManifestOpen(env, jarHandle, &err);
        if (manifest == KAMS_INVALID_HANDLE)
            throw ExtractFailure{"KamsManifestOpen failed", err};
        // A non-zero result is an error code. It skips the writing without a throw, so jad is left
        // untouched and written stays false.
        if (const int verified = KamsManifestVerify(env, manifest)) {
            TraceLog_PrintfA(TRACE_ERROR, "ExtractJadFromJar", __LINE__, false, true,
                             "KamsManifestVerify failed, errorCode=%d", verified);
        } else {
            static const struct {
                const char* name;
                int id;
            } kMain[] = {{"MIDlet-Name", KAMS_KEY_NAME},
                         {"MIDlet-Version", KAMS_KEY_VERSION},
                         {"MIDlet-Vendor", KAMS_KEY_VENDOR},
                         {"MicroEdition-Profile", KAMS_KEY_PROFILE},
                         {"MicroEdition-Configuration", KAMS_KEY_CONFIGURATION}};
            jad.Resize(0);
            for (const auto& row : kMain)
                WriteLine(jad, std::string(row.name) + ": " + Attribute(env, manifest, row.id) + "\n");
            // The numbering must have no gaps: with MIDlet-1, MIDlet-2 and MIDlet-4 present, the
            // first two are copied and the loop stops at 3.
            for (int n = 1; n <= 255; ++n) {
                const std::string key = "MIDlet-" + std::to_string(n);
                uint32_t length = 0;
                int keyErr = 0;
                const char* value = KamsDescriptorGetValueByKey(env, manifest, key.c_str(),
                                                                static_cast<int>(key.size()), &length, &keyErr);
                // A missing attribute is the normal end of the list; another error gives up the
                // descriptor instead of leaving a list cut short.
                if (keyErr != 0 && keyErr != KAMS_ERR_NO_ATTRIBUTE)
                    throw ExtractFailure{"KamsDescriptorGetValueByKey failed", keyErr};
                if (keyErr != 0 || value == nullptr || length == 0)
                    break;
                WriteLine(jad, key + ": " + std::string(value, length) + "\n");
            }
            // Size and URL come from the arguments, not the manifest, so they describe the very
            // JAR that was read.
            WriteLine(jad, "MIDlet-Jar-Size: " + std::to_string(jar.GetSize()) + "\n");
            std::string location;
            StringUtil::WStringToUtf8(jarLocation, location);
            WriteLine(jad, "MIDlet-Jar-URL: " + location + "\n");
            written = true;
        }
    } catch (const ExtractFailure& failure) {
        TraceLog_PrintfA(TRACE_ERROR, "ExtractJadFromJar", __LINE__, false, true, "Caught %s (%d)", failure.what,
                         failure.code);
        written = false;
    }
    // Runs after success and after a caught failure alike. The manifest was opened from the JAR,
    // and both use the environment, so they are released in reverse order.
    if (manifest != KAMS_INVALID_HANDLE)
        KamsDescriptorClose(env, manifest);
    if (jarHandle != KAMS_INVALID_HANDLE) {
        if (const int closed = KamsJarClose(env, jarHandle))
            TraceLog_PrintfA(TRACE_ERROR, "CZvAmsJar::~CZvAmsJar", __LINE__, false, true,
                             "KamsJarClose failed, errorCode=%d", closed);
    }
    mxEnvFinalize(env);
    return written;
}

// Returns 0 once the pair is settled, which can still mean a JAR known only by URL. An extension
// other than .jad or .jar gives OTA_ERR_READ.
UINT FindJadJarPair(const std::u16string& target, OtaPair& pair)
{
    const std::u16string ext = ExtensionOf(target);
    if (ext == u".jad") {
        if (!OtaSource_LoadFile(pair.jad, target))
            return OTA_ERR_READ;
        pair.jadFile = target;
        const std::u16string jarUrl = Wide(JadText_GetValue(pair.jad.data, "MIDlet-Jar-URL"));
        pair.notifyUrl = JadText_GetValue(pair.jad.data, "MIDlet-Install-Notify");
        if (jarUrl.empty())
            return 0;  // the descriptor check refuses it
        const std::u16string sameName = PathUtil::ChangeExtension(target, u".jar");
        if (IsAbsoluteUrl(jarUrl)) {
            // A local JAR named like the descriptor is preferred to a download. If it cannot be
            // read, the URL is used instead.
            if (GetFileAttributesW(sameName.c_str()) != INVALID_FILE_ATTRIBUTES &&
                OtaSource_LoadFile(pair.jar, sameName)) {
                pair.jarFile = sameName;
                return 0;
            }
            // The failed load may have left the local path in pair.jar.
            OtaSource_Clear(pair.jar);
            OtaSource_SetUrl(pair.jar, jarUrl);
            return 0;
        }
        // A relative URL names a file next to the descriptor only while it
        // stays inside the descriptor's folder: a downloaded JAD must not
        // make the manager read (and later delete) any other file.
        if (IsLocalRelativeName(jarUrl)) {
            const std::u16string beside = PathUtil::GetDirectoryPart(target) + u"\\" + jarUrl;
            if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
                // A file that exists but cannot be read is an error here; the search does not move
                // on to another candidate.
                if (!OtaSource_LoadFile(pair.jar, beside))
                    return OTA_ERR_READ;
                pair.jarFile = beside;
                return 0;
            }
        }
        if (GetFileAttributesW(sameName.c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (!OtaSource_LoadFile(pair.jar, sameName))
                return OTA_ERR_READ;
            pair.jarFile = sameName;
            return 0;
        }
        // With no local JAR, the relative URL is resolved against a base URL kept in the registry;
        // without one there is nowhere to fetch from.
        std::u16string base;
        RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRelativeUrl, base);
        if (base.empty())
            return OTA_ERR_RELATIVE_URL;
        if (StartsWithNoCase(base, "wsp://"))
            base = u"http://" + base.substr(6);
        const size_t slash = base.rfind(u'/');
        if (slash == std::u16string::npos) {
            TraceLog_PrintfW(TRACE_ERROR, "FindJadJarPair", __LINE__, false, true,
                             u"strRelUrl(%s) is not valid URL", base.c_str());
            base.clear();
        } else {
            base.resize(slash + 1);
        }
        OtaSource_SetUrl(pair.jar, base + jarUrl);
        return 0;
    }
    if (ext == u".jar") {
        // A failed read does not end the search: a descriptor of the same name can still be
        // returned, with pair.jar.hasData false.
        if (OtaSource_LoadFile(pair.jar, target))
            pair.jarFile = target;
        std::u16string jadPath;
        if (FindJadWithSameName(target, jadPath)) {
            if (!OtaSource_LoadFile(pair.jad, jadPath))
                return OTA_ERR_READ;
            pair.jadFile = jadPath;
            pair.notifyUrl = JadText_GetValue(pair.jad.data, "MIDlet-Install-Notify");
            return 0;
        }
        // jadFile stays empty because this descriptor exists only in memory; its location is that
        // of the JAR it was made from.
        if (pair.jar.hasData && ExtractJadFromJar(pair.jar.data, target, pair.jad.data)) {
            pair.jad.hasData = true;
            pair.jad.hasLocation = true;
            pair.jad.location = target;
            return 0;
        }
        return OTA_ERR_NO_JAD;
    }
    return OTA_ERR_READ;
}

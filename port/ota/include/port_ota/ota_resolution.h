// Where an install's descriptor (JAD) and archive (JAR) are: read from local
// files now, or the JAR fetched later from a URL. The target is the file the
// installer was given, a JAD (typically the browser's downloaded copy, whose
// web address is left in the setting "RelativeURL") or a lone JAR, for which
// a JAD is made from its manifest.
#pragma once

#include "utils/byte_array.h"

#include <windows.h>

#include <string>

// One side of an install: the bytes when they are read, and where they come
// from (a file path or a URL).
struct OtaSource {
    bool hasData = false;
    ByteArray data;
    bool hasLocation = false;
    std::u16string location;
};

// The whole file into the source; false when it cannot be read (the
// location is kept).
bool OtaSource_LoadFile(OtaSource& source, const std::u16string& path);
// A location only: the bytes come later (a download).
void OtaSource_SetUrl(OtaSource& source, const std::u16string& url);
void OtaSource_Clear(OtaSource& source);

// String ids FindJadJarPair answers besides 0.
enum OtaResolutionError : UINT {
    OTA_ERR_READ = 1314,         // a file cannot be read, or the target is neither JAD nor JAR
    OTA_ERR_NO_JAD = 1315,       // a lone JAR from whose manifest no JAD could be made
    OTA_ERR_RELATIVE_URL = 1319  // a relative JAR URL with no "RelativeURL" to resolve it
};

struct OtaPair {
    OtaSource jad;
    OtaSource jar;
    std::string notifyUrl;  // MIDlet-Install-Notify, empty when absent
    // The local files that were read, the only ones the installer may remove
    // afterwards; empty when none.
    std::u16string jadFile;
    std::u16string jarFile;
};

// The value of the descriptor attribute key, blanks trimmed: the key matches
// only a whole name at the start of a line, read with the descriptor
// check's own line grammar. Empty when the key is absent or the text is not
// a descriptor.
std::string JadText_GetValue(const IByteArray& jad, const char* key);
// "http://", "https://", "wsp://" or "ftp://" at the start, any case.
bool IsAbsoluteUrl(const std::u16string& url);
// A relative JAR URL that may name a file next to the JAD: no root, drive,
// scheme or ".." segment.
bool IsLocalRelativeName(const std::u16string& name);

// 0 when located, else an OtaResolutionError id. Fills the pair.
UINT FindJadJarPair(const std::u16string& target, OtaPair& pair);
// A JAD made of the JAR's manifest: the five main attributes, MIDlet-n up to
// the first gap, MIDlet-Jar-Size and MIDlet-Jar-URL (the JAR's location).
bool ExtractJadFromJar(const IByteArray& jar, const std::u16string& jarLocation, IByteArray& jad);
// True when the JAR path with the extension ".jad" names an existing file.
bool FindJadWithSameName(const std::u16string& jarPath, std::u16string& jadPath);

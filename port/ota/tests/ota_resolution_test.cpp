// Where an install's JAD and JAR come from: local files beside the target, a
// relative JAR URL against the browser's "RelativeURL", an absolute URL, a
// JAD made from a lone JAR's manifest, and the attribute reading they share
// with the descriptor check.
#include "port_ota/ota_resolution.h"

#include "device_root.h"
#include "stored_zip.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks how FindJadJarPair turns one target path into a JAD and a JAR, and how JadText_GetValue
// reads an attribute. Each test writes small files under a temporary device root, sets the
// registry value for the base URL where it matters, and compares the filled OtaPair. A JAR found
// on the device comes back with its data, while a remote one has only a location. The contents
// "JAR" and "SECRET" show which file was actually read.
std::string Text(const IByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetBuffer()), static_cast<size_t>(bytes.GetSize()));
}

// Converts character by character, so it is meant for the ASCII paths and URLs of these tests.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// The array is sized first, and the text is then written into it from offset 0.
ByteArray Bytes(const std::string& text)
{
    ByteArray out;
    out.Resize(static_cast<int>(text.size()));
    out.Write(0, text.data(), static_cast<int>(text.size()));
    return out;
}

// The numbering skips MIDlet-3 on purpose for the generated JAD, which must stop at the gap and
// leave out MIDlet-4.
const char kManifest[] =
    "Manifest-Version: 1.0\nMIDlet-Name: Game\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.2\n"
    "MIDlet-1: Play, , game.Play\nMIDlet-2: Chat, , game.Chat\nMIDlet-4: Gap, , game.Gap\n"
    "MicroEdition-Profile: MIDP-2.0\nMicroEdition-Configuration: CLDC-1.1\n";

class OtaResolution : public ::testing::Test {
protected:
    // Creates missing folders on the way. The stream is a temporary, so the file is flushed and
    // closed before the function returns.
    void Put(const std::string& devicePath, const std::string& content)
    {
        const std::filesystem::path file = root_.DeviceFile(devicePath);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    void SetRelativeUrl(const std::u16string& url)
    {
        RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kRelativeUrl, url, true);
    }
    // The size of 3 matches the content "JAR" that the tests put in the local files.
    std::string Jad(const std::string& jarUrl)
    {
        return "MIDlet-Name: Game\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.2\nMIDlet-Jar-URL: " + jarUrl +
               "\nMIDlet-Jar-Size: 3\nMIDlet-Install-Notify: http://n.example/report\n";
    }

    test_support::DeviceRoot root_;
};

TEST_F(OtaResolution, JadTargetsResolveTheirJar)
{
    struct Case {
        const char* name;
        std::string jarUrl;
        bool jarBeside;      // "\Dl\game.jar" exists
        bool jarOfSameName;  // "\Dl\a.jar" exists
        const char16_t* relativeUrl;
        UINT error;
        std::string location;  // expected JAR location
        bool local;
    };
    const Case cases[] = {
        {"bare name beside the JAD", "game.jar", true, false, u"", 0, "\\Dl\\game.jar", true},
        {"same name when the named one is missing", "other.jar", false, true, u"", 0, "\\Dl\\a.jar", true},
        {"relative against RelativeURL", "game.jar", false, false, u"http://h.example/d/a.jad", 0,
         "http://h.example/d/game.jar", false},
        {"wsp read as http", "game.jar", false, false, u"wsp://h.example/d/a.jad", 0, "http://h.example/d/game.jar",
         false},
        {"no RelativeURL", "game.jar", false, false, u"", 1319, "", false},
        {"absolute URL", "http://s.example/g.jar", true, false, u"", 0, "http://s.example/g.jar", false},
        {"absolute URL with a local JAR of the same name", "HTTPS://s.example/g.jar", false, true, u"", 0,
         "\\Dl\\a.jar", true},
        // Outside the JAD's folder a relative URL never names a local file.
        {"parent folder", "..\\Secret\\game.jar", false, false, u"http://h.example/d/a.jad", 0,
         "http://h.example/d/..\\Secret\\game.jar", false},
        {"rooted path", "\\Secret\\game.jar", false, false, u"", 1319, "", false},
    };
    // Really exists, so a lookup that left the JAD's folder through "..\\Secret" or the rooted
    // path would find it and return local data.
    Put("\\Secret\\game.jar", "SECRET");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the JARs of the row before, which would otherwise be found by rows that expect
        // none.
        std::filesystem::remove_all(root_.DeviceFile("\\Dl"));
        Put("\\Dl\\a.jad", Jad(c.jarUrl));
        if (c.jarBeside)
            Put("\\Dl\\game.jar", "JAR");
        if (c.jarOfSameName)
            Put("\\Dl\\a.jar", "JAR");
        SetRelativeUrl(c.relativeUrl);
        OtaPair pair;
        EXPECT_EQ(FindJadJarPair(u"\\Dl\\a.jad", pair), c.error);
        // Checked for failing rows too: the notification URL and the JAD path are filled in even
        // when no JAR can be located.
        EXPECT_EQ(pair.notifyUrl, "http://n.example/report");
        EXPECT_EQ(pair.jadFile, u"\\Dl\\a.jad");
        if (c.error != 0)
            continue;
        EXPECT_EQ(Narrow(pair.jar.location), c.location);
        EXPECT_EQ(pair.jar.hasData, c.local);
        // The local path is set only for a JAR on the device; for a remote one it stays empty.
        EXPECT_EQ(pair.jarFile, c.local ? Wide(c.location) : u"");
        if (c.local) {
            EXPECT_EQ(Text(pair.jar.data), "JAR");
        }
    }
}

TEST_F(OtaResolution, UnreadableTargetsAndOtherExtensions)
{
    OtaPair pair;
    EXPECT_EQ(FindJadJarPair(u"\\Dl\\missing.jad", pair), 1314u);
    Put("\\Dl\\notes.txt", "x");
    // The file exists but has neither extension, and gives the same error as a missing one.
    EXPECT_EQ(FindJadJarPair(u"\\Dl\\notes.txt", pair), 1314u);
    Put("\\Dl\\empty.jad", "MIDlet-Name: Game\n");
    OtaPair noJar;
    // A JAD without a JAR URL is not an error here; the caller has to look at hasLocation.
    EXPECT_EQ(FindJadJarPair(u"\\Dl\\empty.jad", noJar), 0u);
    EXPECT_FALSE(noJar.jar.hasLocation);
}

TEST_F(OtaResolution, LoneJarGetsAJadFromItsManifestOrItsNeighbour)
{
    const auto jar = tools::romimage::StoredZip({{"META-INF/MANIFEST.MF", kManifest}, {"game/Play.class", "x"}});
    Put("\\Dl\\g.jar", std::string(jar.begin(), jar.end()));
    OtaPair pair;
    // The target's case differs from the file's: the extension is recognised anyway, and the
    // generated JAR URL keeps the spelling it was given.
    ASSERT_EQ(FindJadJarPair(u"\\Dl\\G.JAR", pair), 0u);
    EXPECT_TRUE(pair.jar.hasData);
    // The attributes come in a fixed order, not the manifest's, which has the vendor before the
    // version. Manifest-Version is not carried over, and the size is that of the whole archive.
    EXPECT_EQ(Text(pair.jad.data),
              "MIDlet-Name: Game\nMIDlet-Version: 1.2\nMIDlet-Vendor: Firm\n"
              "MicroEdition-Profile: MIDP-2.0\nMicroEdition-Configuration: CLDC-1.1\n"
              "MIDlet-1: Play, , game.Play\nMIDlet-2: Chat, , game.Chat\n"
              "MIDlet-Jar-Size: " +
                  std::to_string(jar.size()) + "\nMIDlet-Jar-URL: \\Dl\\G.JAR\n");

    // With a JAD of the same name beside the JAR, its text is used unchanged and nothing is
    // generated from the manifest.
    Put("\\Dl\\g.jad", Jad("g.jar"));
    OtaPair withJad;
    ASSERT_EQ(FindJadJarPair(u"\\Dl\\g.jar", withJad), 0u);
    EXPECT_EQ(Text(withJad.jad.data), Jad("g.jar"));

    // Without a usable manifest there is no JAD to install with.
    Put("\\Dl\\bad.jar", "not a zip");
    OtaPair bad;
    EXPECT_EQ(FindJadJarPair(u"\\Dl\\bad.jar", bad), 1315u);
    // A readable archive whose manifest lacks the MIDlet attributes fails with 1315, just like a
    // file that is no archive.
    const auto noName = tools::romimage::StoredZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
    Put("\\Dl\\noname.jar", std::string(noName.begin(), noName.end()));
    EXPECT_EQ(FindJadJarPair(u"\\Dl\\noname.jar", bad), 1315u);
}

// A name counts only at the start of a line, in exact case and directly followed by the colon.
// Otherwise "X-MIDlet-Jar-URL" or a mention inside a description could supply the JAR's address. A
// leading UTF-8 byte order mark is skipped and blanks around the value are trimmed.
TEST(JadTextGetValue, MatchesWholeNamesAtLineStartsAsTheCheckReadsThem)
{
    struct Case {
        const char* jad;
        const char* value;
    };
    const Case cases[] = {
        {"MIDlet-Jar-URL: a.jar\n", "a.jar"},
        {"MIDlet-Jar-URL:a.jar\r\n", "a.jar"},
        {"MIDlet-Jar-URL:\t a.jar \r", "a.jar"},
        {"\xEF\xBB\xBFMIDlet-Jar-URL: a.jar", "a.jar"},
        {"X-MIDlet-Jar-URL: evil.jar\nMIDlet-Jar-URL: a.jar\n", "a.jar"},
        {"MIDlet-Description: see MIDlet-Jar-URL: evil.jar\nMIDlet-Jar-URL: a.jar\n", "a.jar"},
        {"X-MIDlet-Jar-URL: evil.jar\n", ""},
        {"midlet-jar-url: a.jar\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jad);
        // An absent attribute gives an empty string, so the result alone does not tell it from one
        // with an empty value.
        EXPECT_EQ(JadText_GetValue(Bytes(c.jad), "MIDlet-Jar-URL"), c.value);
    }
}

}  // namespace

/*
 * Exercises the descriptor library from raw text up to whole suites: parsing JADs and manifests,
 * querying, merging and checking their attributes, comparing a JAD with its manifest, and opening
 * both from buffers, a reader callback or a JAR. Fixture tests share one small environment in a
 * fixed array, from which descriptors take their memory and to which closing gives it back. Many
 * of them end by allocating nearly the whole array, which exposes anything left behind by
 * successes or failures. The plain tests cover the text helpers and environments too small for
 * their work.
 */
#include "kams_descriptor.h"

#include "jar_builder.h"
#include "mx_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Mode = KamsDescriptorMode;

// Gives each test a fresh environment over its own array and finalises it afterwards. A test has
// to close its descriptors itself if it ends with ExpectEnvironmentClean.
class KamsDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starting at 1 shows that a successful initialisation writes 0.
        int err = 1;
        env_ = KamsEnvInitialize(sizeof heap_, heap_, &err);
        ASSERT_NE(env_, KAMS_INVALID_ENV);
        ASSERT_EQ(err, 0);
    }
    void TearDown() override { EXPECT_EQ(KamsEnvFinalize(env_), 0); }

    KamsHandle Parse(const std::string& text, Mode mode, int* err)
    {
        return KamsDescriptorParse(env_, text.data(), static_cast<int>(text.size()), mode, err);
    }

    // "key=value|key=value" of the attribute list.
    static std::string Listing(KamsHandle descriptor)
    {
        std::string out;
        // The list is walked in its stored order, so a listing also checks where attributes stand.
        // Keys and values are taken by pointer and length, without relying on a terminating null.
        for (const mxDescriptorAttribute* a = KamsDescriptorFirst(descriptor); a; a = a->next) {
            if (!out.empty())
                out += "|";
            out += std::string(a->key, a->keyLength) + "=" + std::string(a->value, a->valueLength);
        }
        return out;
    }

    // The parse result as a listing, or "error <code>".
    std::string ParseToListing(const std::string& text, Mode mode)
    {
        int err = 0;
        KamsHandle d = Parse(text, mode, &err);
        if (d == KAMS_INVALID_HANDLE)
            return "error " + std::to_string(err);
        EXPECT_EQ(err, 0);
        // The listing copies the text, so it can outlive the descriptor closed on the next line.
        std::string listing = Listing(d);
        EXPECT_EQ(KamsDescriptorClose(env_, d), 0);
        return listing;
    }

    // All environment memory is back: one large block fits again.
    void ExpectEnvironmentClean()
    {
        // The request leaves 200 of the 32768 bytes for the heap's own bookkeeping. It can succeed
        // only when the free memory is again one piece, so it also shows that freed blocks were
        // joined.
        void* all = mxEnv_alloc(env_, sizeof heap_ - 200);
        EXPECT_NE(all, nullptr);
        mxEnv_free(env_, all);
    }

    // A member of the fixture, so the memory is still there when TearDown finalises the
    // environment built in it.
    alignas(8) uint8_t heap_[32 * 1024];
    mxEnv* env_ = nullptr;
};

TEST_F(KamsDescriptorTest, ParsesLinesOfBothModes)
{
    const std::string e4 = "error -4";
    // The same text goes through both modes. A JAD refuses continuation lines and a lone CR
    // between lines, which a manifest accepts, and a JAD reads on past empty lines where a
    // manifest stops. Empty lines before the first attribute end nothing: "\r\n\nA: 1\n\n\r\nB:
    // 2\n\n" still gives A in a manifest, and A and B in a JAD.
    struct Case {
        const char* what;
        std::string text;
        std::string jad;
        std::string manifest;
    } cases[] = {
        {"continuation line", "MIDlet-Description: a\n b", e4, "MIDlet-Description=ab"},
        {"continuation with CR LF", "A: x\r\n yz\r\nB: 1", e4, "A=xyz|B=1"},
        {"space after an empty line is no continuation", "A: 1\n\n b: 2", e4, "A=1"},
        // A manifest's main section ends at its first empty line; the
        // per-entry sections after it do not describe the suite.
        {"per-entry sections of a manifest", "MIDlet-Version: 1.0\r\n\r\nName: a.class\r\nMIDlet-Version: 9.9\r\n",
         "MIDlet-Version=9.9|Name=a.class", "MIDlet-Version=1.0"},
        {"lone CR line ends", "MIDlet-Name: x\rMIDlet-Vendor: y", e4, "MIDlet-Name=x|MIDlet-Vendor=y"},
        {"lone CR at the very end", "A: 1\r", "A=1", "A=1"},
        {"CR LF and LF", "A: 1\r\nB: 2\nC: 3\r\n", "A=1|B=2|C=3", "A=1|B=2|C=3"},
        {"empty lines and breaks before the first line", "\r\n\nA: 1\n\n\r\nB: 2\n\n", "A=1|B=2", "A=1"},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "A: 1",
         "A=1", "A=1"},
        {"blanks around the value", "A: \t v  w \t", "A=v  w", "A=v  w"},
        {"empty value", "MIDlet-Name:", "MIDlet-Name=", "MIDlet-Name="},
        {"value with colons", "MIDlet-Jar-URL: http://h:80/a.jar", "MIDlet-Jar-URL=http://h:80/a.jar",
         "MIDlet-Jar-URL=http://h:80/a.jar"},
        {"later duplicate wins, first place stays", "MIDlet-Vendor: a\nX: 1\nMIDlet-Vendor: b",
         "MIDlet-Vendor=b|X=1", "MIDlet-Vendor=b|X=1"},
        {"keys are case-sensitive", "A: 1\na: 2", "A=1|a=2", "A=1|a=2"},
        {"empty text", "", "", ""},
        {"only line breaks", "\r\n\r\n", "", ""},
        {"key with a space", "MIDlet Name: x", e4, e4},
        {"key with a slash", "A/B: x", e4, e4},
        {"key with an equals sign", "A=B: x", e4, e4},
        {"key with a tab", "A\tB: x", e4, e4},
        {"line without a colon", "A: 1\nnothing here", e4, e4},
        {"empty key", ": x", e4, e4},
        {"control byte", "A: 1\x01", e4, e4},
        {"DEL byte", "A: 1\x7f", e4, e4},
        {"tab inside the value", "A: 1\t2", "A=1\t2", "A=1\t2"},
        {"UTF-8 of two and three bytes", "A: \xc3\xa9\xe2\x82\xac", "A=\xc3\xa9\xe2\x82\xac",
         "A=\xc3\xa9\xe2\x82\xac"},
        {"four-byte UTF-8 (an emoji)", "A: \xf0\x9f\x98\x80", "A=\xf0\x9f\x98\x80", "A=\xf0\x9f\x98\x80"},
        {"four-byte UTF-8 up to U+10FFFF", "A: \xf4\x8f\xbf\xbf", "A=\xf4\x8f\xbf\xbf", "A=\xf4\x8f\xbf\xbf"},
        {"four-byte sequence of a 16-bit character", "A: \xf0\x8f\xbf\xbf", e4, e4},
        {"four-byte sequence beyond U+10FFFF", "A: \xf4\x90\x80\x80", e4, e4},
        {"lead byte F5", "A: \xf5\x80\x80\x80", e4, e4},
        {"four-byte sequence cut by the end", "A: \xf0\x9f\x98", e4, e4},
        {"lone continuation byte", "A: \x80", e4, e4},
        {"sequence cut by the end", "A: \xe2\x82", e4, e4},
        {"sequence cut by ASCII",
         "A: \xc3"
         "a",
         e4, e4},
        {"line folded inside a character", "A: \xc3\r\n \xa9x", e4, "A=\xc3\xa9x"},
    };
    // The UTF-8 rows mark the limits of four-byte sequences. F4 8F BF BF is U+10FFFF and passes,
    // while F4 90 80 80 would be U+110000. F0 8F BF BF encodes U+FFFF, which fits three bytes, so
    // the longer form is refused. The folded row splits C3 A9 across two lines: the manifest joins
    // the lines before the character is judged, so both halves count as one character.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseToListing(c.text, Mode::Jad), c.jad) << c.what << " (JAD)";
        EXPECT_EQ(ParseToListing(c.text, Mode::Manifest), c.manifest) << c.what << " (manifest)";
    }
    // The refused texts ran in the same environment, so failed parses must have released their
    // memory too.
    ExpectEnvironmentClean();
}

TEST_F(KamsDescriptorTest, ClassifiesKeys)
{
    // Fixed names match whole and case-sensitively. The numbered forms need a positive number that
    // fits an int after the prefix: "+3" counts as 3, while 0, -1, letters, nothing at all and
    // 2147483648, one above INT_MAX, leave the key in the OTHER class. A key in that class is
    // still a valid attribute.
    struct Case {
        const char* key;
        int32_t id;
    } cases[] = {
        {"MIDlet-Jar-URL", KAMS_KEY_JAR_URL},
        {"MIDlet-Name", KAMS_KEY_NAME},
        {"MicroEdition-Configuration", KAMS_KEY_CONFIGURATION},
        {"MIDlet-Jar-RSA-SHA1", KAMS_KEY_JAR_RSA_SHA1},
        {"midlet-name", KAMS_KEY_OTHER},
        {"MIDlet-Names", KAMS_KEY_OTHER},
        {"MIDlet-1", KAMS_KEY_MIDLET_N},
        {"MIDlet-12", KAMS_KEY_MIDLET_N},
        {"MIDlet-+3", KAMS_KEY_MIDLET_N},
        {"MIDlet-0", KAMS_KEY_OTHER},
        {"MIDlet--1", KAMS_KEY_OTHER},
        {"MIDlet-x", KAMS_KEY_OTHER},
        {"MIDlet-2147483648", KAMS_KEY_OTHER},
        {"MIDlet-Push-3", KAMS_KEY_MIDLET_PUSH_N},
        {"MIDlet-Push-0", KAMS_KEY_OTHER},
        {"MIDlet-Push-x", KAMS_KEY_OTHER},
        {"MIDlet-Push-", KAMS_KEY_OTHER},
    };
    for (const Case& c : cases) {
        int err = 0;
        KamsHandle d = Parse(std::string(c.key) + ": v", Mode::Manifest, &err);
        // All these keys are legal descriptor syntax, so parsing must succeed even where the class
        // is OTHER. ASSERT also protects the next line, which reads the first attribute.
        ASSERT_NE(d, KAMS_INVALID_HANDLE) << c.key;
        EXPECT_EQ(KamsDescriptorFirst(d)->keyId, c.id) << c.key;
        KamsDescriptorClose(env_, d);
    }
}

TEST_F(KamsDescriptorTest, QueriesValues)
{
    // The error pointer may be null when the caller needs the handle alone.
    KamsHandle d = Parse("MIDlet-Name: Game\nMIDlet-Icon: /img/i.png\nMIDlet-Version: 1.2\nX-Own: y", Mode::Jad,
                         nullptr);
    ASSERT_NE(d, KAMS_INVALID_HANDLE);
    uint32_t length = 0;
    int err = 0;
    const char* value = KamsDescriptorGetValue(env_, d, KAMS_KEY_NAME, &length, &err);
    EXPECT_EQ(std::string(value, length), "Game");
    // A known key id that the descriptor lacks and an id that stands for no key give different
    // errors, so a caller can tell an absent attribute from a wrong call.
    EXPECT_EQ(KamsDescriptorGetValue(env_, d, KAMS_KEY_VENDOR, &length, &err), nullptr);
    EXPECT_EQ(err, KAMS_ERR_NO_ATTRIBUTE);
    EXPECT_EQ(KamsDescriptorGetValue(env_, d, 17, &length, &err), nullptr);
    EXPECT_EQ(err, KAMS_ERR_BAD_KEY_ID);
    EXPECT_EQ(KamsDescriptorGetValue(env_, d, KAMS_KEY_NAME, nullptr, &err), nullptr);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    // Lookup by text compares the full length: "X-Own" is found with length 5, its first four
    // characters are not, and a length of 0 is refused as an argument.
    value = KamsDescriptorGetValueByKey(env_, d, "X-Own", 5, &length, &err);
    EXPECT_EQ(std::string(value, length), "y");
    EXPECT_EQ(KamsDescriptorGetValueByKey(env_, d, "X-Ow", 4, &length, &err), nullptr);
    EXPECT_EQ(err, KAMS_ERR_NO_ATTRIBUTE);
    EXPECT_EQ(KamsDescriptorGetValueByKey(env_, d, "X", 0, &length, &err), nullptr);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    // The icon path comes back without its leading slash: "/img/i.png" becomes "img/i.png".
    value = KamsDescriptorGetIconPath(env_, d, &length, &err);
    EXPECT_EQ(std::string(value, length), "img/i.png");
    // The three parts are packed into one number for the comparison: 1.2 gives 1 * 10000 + 2 * 100
    // + 0 = 10200. A micro part left at 9 would give 10209, so this also shows that an omitted
    // micro part is set to 0.
    uint32_t major = 9, minor = 9, micro = 9;
    EXPECT_EQ(KamsDescriptorGetVersion(env_, d, &major, &minor, &micro), 0);
    EXPECT_EQ(major * 10000 + minor * 100 + micro, 10200u);

    // Handles that are not descriptors are refused.
    uint32_t notADescriptor[3] = {0, 0, 0};
    EXPECT_EQ(KamsDescriptorClose(env_, reinterpret_cast<KamsHandle>(notADescriptor)), KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsDescriptorClose(env_, KAMS_INVALID_HANDLE), KAMS_ERR_BAD_ARGUMENT);
    // The refused call must leave the descriptor open, because the next line closes it with
    // success.
    EXPECT_EQ(KamsDescriptorClose(KAMS_INVALID_ENV, d), KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsDescriptorClose(env_, d), 0);
    ExpectEnvironmentClean();
}

// The manifest sets the order Name, B, A. Name and A take the JAD's values, B stays as it is, and
// X, which the manifest lacks, goes to the end. The key ids must survive the merge, and the merged
// descriptor is closed separately from its two sources.
TEST_F(KamsDescriptorTest, MergeTakesTheManifestOrderAndTheJadValues)
{
    KamsHandle jad = Parse("A: ja\nMIDlet-Name: jn\nX: jx", Mode::Jad, nullptr);
    KamsHandle manifest = Parse("MIDlet-Name: mn\nB: mb\nA: ma", Mode::Manifest, nullptr);
    int err = 1;
    KamsHandle merged = KamsDescriptorMerge(env_, jad, manifest, &err);
    ASSERT_NE(merged, KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Listing(merged), "MIDlet-Name=jn|B=mb|A=ja|X=jx");
    EXPECT_EQ(KamsDescriptorFirst(merged)->keyId, KAMS_KEY_NAME);
    // Merging needs both descriptors; a missing manifest is an error and does not yield a copy of
    // the JAD.
    EXPECT_EQ(KamsDescriptorMerge(env_, jad, KAMS_INVALID_HANDLE, &err), KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsDescriptorClose(env_, merged), 0);
    KamsDescriptorClose(env_, manifest);
    KamsDescriptorClose(env_, jad);
    ExpectEnvironmentClean();
}

// A JAD that passes the attribute check, used as the base for others. Tests append a line to it,
// and since a later duplicate replaces the earlier value, appending "MIDlet-Version: 1" turns the
// good 1.0.1 into a bad version. The final line break is needed so that the addition starts a line
// of its own.
const char kValidJad[] =
    "MIDlet-Name: Game\n"
    "MIDlet-Vendor: Firm\n"
    "MIDlet-Version: 1.0.1\n"
    "MIDlet-Jar-URL: game.jar\n"
    "MIDlet-Jar-Size: 1234\n"
    "MIDlet-1: Game, /icon.png, game.Main\n";

TEST_F(KamsDescriptorTest, AttributeCheck)
{
    const std::string notify256 = "http://h/" + std::string(247, 'n');
    struct Case {
        const char* what;
        std::string extra;  // lines appended to (or, with a leading '!', replacing) the valid JAD
        // The two modes differ in the JAR URL and JAR size: a JAD must have both and they must be
        // well formed, while the manifest check passes in those rows. With nothing present at all,
        // the missing name is what gets reported.
        int jad;
        int manifest;
    } cases[] = {
        {"valid", "", 0, 0},
        {"no attributes", "!", KAMS_ERR_NO_NAME, KAMS_ERR_NO_NAME},
        {"no name", "!MIDlet-Vendor: F\nMIDlet-Version: 1.0", KAMS_ERR_NO_NAME, KAMS_ERR_NO_NAME},
        {"no vendor", "!MIDlet-Name: G\nMIDlet-Version: 1.0", KAMS_ERR_NO_VENDOR, KAMS_ERR_NO_VENDOR},
        {"no version", "!MIDlet-Name: G\nMIDlet-Vendor: F", KAMS_ERR_NO_VERSION, KAMS_ERR_NO_VERSION},
        {"no JAR URL", "!MIDlet-Name: G\nMIDlet-Vendor: F\nMIDlet-Version: 1.0\nMIDlet-Jar-Size: 1",
         KAMS_ERR_NO_JAR_URL, 0},
        {"no JAR size", "!MIDlet-Name: G\nMIDlet-Vendor: F\nMIDlet-Version: 1.0\nMIDlet-Jar-URL: a.jar",
         KAMS_ERR_NO_JAR_SIZE, 0},
        {"empty name", "MIDlet-Name:", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"empty vendor", "MIDlet-Vendor: ", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"empty JAR URL", "MIDlet-Jar-URL:", KAMS_ERR_SYNTAX, 0},
        {"empty JAR size", "MIDlet-Jar-Size:", KAMS_ERR_SYNTAX, 0},
        {"JAR size that is no number", "MIDlet-Jar-Size: abc", KAMS_ERR_SYNTAX, 0},
        {"negative JAR size", "MIDlet-Jar-Size: -5", KAMS_ERR_SYNTAX, 0},
        {"JAR size with a sign", "MIDlet-Jar-Size: +5", KAMS_ERR_SYNTAX, 0},
        {"JAR size of 0", "MIDlet-Jar-Size: 0", 0, 0},
        {"version of two parts", "MIDlet-Version: 1.2", 0, 0},
        {"version without a dot", "MIDlet-Version: 1", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"version part above 99", "MIDlet-Version: 1.100", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"micro part above 99", "MIDlet-Version: 1.0.100", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"version of four parts", "MIDlet-Version: 1.0.0.1", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"negative version part", "MIDlet-Version: -1.0", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"notify URL of 256 bytes", "MIDlet-Install-Notify: " + notify256, 0, 0},
        {"notify URL of 257 bytes", "MIDlet-Delete-Notify: " + notify256 + "x", KAMS_ERR_NOTIFY_TOO_LONG,
         KAMS_ERR_NOTIFY_TOO_LONG},
        {"MIDlet entry without icon", "MIDlet-2: B,,b.B", 0, 0},
        {"MIDlet entry starting with a comma", "MIDlet-2: ,i,b.B", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"MIDlet entry without class", "MIDlet-2: B,i,", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"MIDlet entry with one comma", "MIDlet-2: B,b.B", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"MIDlet entry without comma", "MIDlet-2: BB", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
        {"MIDlet entry of two commas only", "MIDlet-2: B,,", KAMS_ERR_SYNTAX, KAMS_ERR_SYNTAX},
    };
    for (const Case& c : cases) {
        // A leading '!' is dropped and the rest stands alone, which is how rows with a missing
        // attribute are made; appending to the base could not remove one.
        std::string text = c.extra.size() && c.extra[0] == '!' ? c.extra.substr(1) : kValidJad + c.extra;
        for (Mode mode : {Mode::Jad, Mode::Manifest}) {
            int err = 0;
            KamsHandle d = Parse(text, mode, &err);
            // Parsing has to succeed even for bad values such as an empty name or a version of
            // four parts. Values are judged by KamsDescriptorCheck, not by the parser.
            ASSERT_NE(d, KAMS_INVALID_HANDLE) << c.what << " err " << err;
            EXPECT_EQ(KamsDescriptorCheck(env_, d, mode), mode == Mode::Jad ? c.jad : c.manifest)
                << c.what << (mode == Mode::Jad ? " (JAD)" : " (manifest)");
            KamsDescriptorClose(env_, d);
        }
    }
}

TEST_F(KamsDescriptorTest, JadVerifyChecksConfigurationAndProfile)
{
    // Configurations CLDC-1.0 and CLDC-1.1 are accepted. A profile value is a list split by a
    // space or tab in which one unsupported name spoils the whole: "MIDP-2.0 JTWI-1.0" fails
    // although its first entry is fine. An absent configuration or an empty profile passes here,
    // whereas the suite check refuses both.
    struct Case {
        const char* extra;
        int expected;
    } cases[] = {
        {"MicroEdition-Configuration: CLDC-1.1", 0},
        {"MicroEdition-Configuration: CLDC-1.0", 0},
        {"MicroEdition-Configuration: CLDC-2.0", KAMS_ERR_CONFIGURATION},
        {"MicroEdition-Configuration: CLDC-1.1 ", 0},  // blanks are trimmed from values
        {"MicroEdition-Profile: MIDP-2.0 MIDP-1.0", 0},
        {"MicroEdition-Profile: MIDP-2.0\tMIDP-1.0", 0},
        {"MicroEdition-Profile: MIDP-2.1", KAMS_ERR_PROFILE},
        {"MicroEdition-Profile: MIDP-2.0 JTWI-1.0", KAMS_ERR_PROFILE},
        {"MicroEdition-Profile:", 0},
    };
    for (const Case& c : cases) {
        KamsHandle d = Parse(std::string(kValidJad) + c.extra, Mode::Jad, nullptr);
        EXPECT_EQ(KamsJadVerify(env_, d), c.expected) << c.extra;
        KamsDescriptorClose(env_, d);
    }
}

// The untrusted check compares name, vendor and version, then takes the JAD's value before the
// manifest's for what the suite needs. The trusted check refuses any tested attribute that is
// present in both with different values, whichever it is, and reports one common error. An
// attribute missing from the JAD is no conflict for it: a JAD without a name passes as trusted but
// gives a name mismatch as untrusted.
TEST_F(KamsDescriptorTest, SuiteVerifyComparesJadAndManifest)
{
    const std::string common = "MIDlet-Name: Game\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\n";
    const std::string platform = "MicroEdition-Configuration: CLDC-1.1\nMicroEdition-Profile: MIDP-2.0\n";
    const std::string midlet = "MIDlet-1: Game,,game.Main\n";
    const std::string manifest = common + platform + midlet + "MIDlet-Description: from the JAR\n";
    // Two rows show how the checks combine. "CLDC-9" in the JAD against "CLDC-1.1" in the manifest
    // is an unsupported configuration when untrusted, but a mismatch when trusted. "MIDP-3.0" in a
    // JAD whose manifest names no profile has nothing to conflict with, so both checks go on to
    // report the unsupported profile.
    struct Case {
        const char* what;
        std::string jad;  // empty: no JAD
        std::string manifest;
        int untrusted;
        int trusted;
    } cases[] = {
        {"agreeing", common + "MIDlet-Description: from the JAR\n", manifest, 0, 0},
        {"description differs", common + "MIDlet-Description: other\n", manifest, 0, KAMS_ERR_TRUSTED_MISMATCH},
        {"name differs", "MIDlet-Name: G2\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\n", manifest,
         KAMS_ERR_NAME_MISMATCH, KAMS_ERR_TRUSTED_MISMATCH},
        {"vendor differs", "MIDlet-Name: Game\nMIDlet-Vendor: F2\nMIDlet-Version: 1.0\n", manifest,
         KAMS_ERR_VENDOR_MISMATCH, KAMS_ERR_TRUSTED_MISMATCH},
        {"version differs", "MIDlet-Name: Game\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.1\n", manifest,
         KAMS_ERR_VERSION_MISMATCH, KAMS_ERR_TRUSTED_MISMATCH},
        {"name missing from the JAD", "MIDlet-Vendor: Firm\nMIDlet-Version: 1.0\n", manifest,
         KAMS_ERR_NAME_MISMATCH, 0},
        {"no JAD", "", manifest, 0, KAMS_ERR_BAD_ARGUMENT},
        {"no MIDlet-1", common, common + platform, KAMS_ERR_NO_MIDLET_1, KAMS_ERR_NO_MIDLET_1},
        {"MIDlet-1 in the JAD only", common + midlet, common + platform, 0, 0},
        {"no configuration", common, common + midlet + "MicroEdition-Profile: MIDP-2.0\n",
         KAMS_ERR_NO_CONFIGURATION, KAMS_ERR_NO_CONFIGURATION},
        {"empty configuration", common + "MicroEdition-Configuration:\n", manifest, KAMS_ERR_SYNTAX,
         KAMS_ERR_TRUSTED_MISMATCH},
        {"the JAD's configuration decides", common + "MicroEdition-Configuration: CLDC-9\n", manifest,
         KAMS_ERR_CONFIGURATION, KAMS_ERR_TRUSTED_MISMATCH},
        {"unsupported configuration", "", common + midlet + "MicroEdition-Configuration: CDC\n",
         KAMS_ERR_CONFIGURATION, KAMS_ERR_BAD_ARGUMENT},
        {"no profile", "", common + midlet + "MicroEdition-Configuration: CLDC-1.0\n", KAMS_ERR_NO_PROFILE,
         KAMS_ERR_BAD_ARGUMENT},
        {"empty profile in the JAD", common + "MicroEdition-Profile:\n", manifest, KAMS_ERR_SYNTAX,
         KAMS_ERR_TRUSTED_MISMATCH},
        {"unsupported profile", common + "MicroEdition-Profile: MIDP-3.0\n",
         common + midlet + "MicroEdition-Configuration: CLDC-1.0\n", KAMS_ERR_PROFILE, KAMS_ERR_PROFILE},
    };
    for (const Case& c : cases) {
        KamsHandle m = Parse(c.manifest, Mode::Manifest, nullptr);
        // A suite without a JAD is passed as the invalid handle. The untrusted check then works
        // from the manifest alone, while the trusted one answers KAMS_ERR_BAD_ARGUMENT.
        KamsHandle j = c.jad.empty() ? KAMS_INVALID_HANDLE : Parse(c.jad, Mode::Jad, nullptr);
        ASSERT_NE(m, KAMS_INVALID_HANDLE) << c.what;
        // Both checks run on the same two handles, so the first must not alter the descriptors the
        // second one reads.
        EXPECT_EQ(KamsSuiteVerify(env_, j, m, 0), c.untrusted) << c.what << " (untrusted)";
        EXPECT_EQ(KamsSuiteVerify(env_, j, m, 1), c.trusted) << c.what << " (trusted)";
        if (j != KAMS_INVALID_HANDLE)
            KamsDescriptorClose(env_, j);
        KamsDescriptorClose(env_, m);
    }
    EXPECT_EQ(KamsSuiteVerify(env_, KAMS_INVALID_HANDLE, KAMS_INVALID_HANDLE, 0), KAMS_ERR_BAD_ARGUMENT);
    ExpectEnvironmentClean();
}

// The whole given length must be one decimal number with an optional sign; blanks and trailing
// letters are refused. Failures return INT_MAX, except that a number below the int range returns
// INT_MIN, so the value alone cannot show an error: INT_MAX is also the correct result for
// "2147483647".
TEST(KamsText, StringToInt)
{
    struct Case {
        const char* text;
        int length;  // -1: strlen
        int value;
        int err;
    } cases[] = {
        {"0", -1, 0, 0},
        {"+5", -1, 5, 0},
        {"-42", -1, -42, 0},
        {"2147483647", -1, INT_MAX, 0},
        {"-2147483648", -1, INT_MIN, 0},
        {"2147483648", -1, INT_MAX, KAMS_ERR_RANGE},
        {"-2147483649", -1, INT_MIN, KAMS_ERR_RANGE},
        {"99999999999999999999", -1, INT_MAX, KAMS_ERR_RANGE},
        {"-", -1, INT_MAX, KAMS_ERR_SYNTAX},
        {"12a", -1, INT_MAX, KAMS_ERR_SYNTAX},
        {" 1", -1, INT_MAX, KAMS_ERR_SYNTAX},
        {"123", 2, 12, 0},
        {"1", 0, INT_MAX, KAMS_ERR_BAD_ARGUMENT},
        {nullptr, 3, INT_MAX, KAMS_ERR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        // No row expects 7, so a success that left the error unwritten would be noticed.
        int err = 7;
        // The row with null text carries its own length of 3, which keeps strlen away from the
        // null pointer. The row "123" with length 2 gives 12, as reading stops at the given
        // length.
        int length = c.length >= 0 ? c.length : static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(KamsStringToInt(c.text, length, &err), c.value) << (c.text ? c.text : "null");
        EXPECT_EQ(err, c.err) << (c.text ? c.text : "null");
    }
}

TEST(KamsText, ListsTrimsAndSearches)
{
    // Commas separate elements, and blanks are cut at the ends of an element but kept inside it: "
    // b b\t" becomes "b b".
    const std::string list = " a , b b\t,c ";
    auto element = [&](int index) {
        uint32_t length = 99;
        int err = 0;
        const char* e = KamsGetListElement(list.data(), static_cast<int>(list.size()), index, &length, &err);
        return e ? std::string(e, length) : "error " + std::to_string(err);
    };
    EXPECT_EQ(element(0), "a");
    EXPECT_EQ(element(1), "b b");
    EXPECT_EQ(element(2), "c");
    EXPECT_EQ(element(3), "error -21");
    EXPECT_EQ(element(-1), "error -3");
    // The count is the number of commas plus one, so an empty list still has one element and "a,,"
    // has three, two of them empty. Null is refused even with a length of 0.
    EXPECT_EQ(KamsGetListCount(list.data(), static_cast<int>(list.size())), 3);
    EXPECT_EQ(KamsGetListCount("", 0), 1);
    EXPECT_EQ(KamsGetListCount("a,,", 3), 3);
    EXPECT_EQ(KamsGetListCount(nullptr, 0), KAMS_ERR_BAD_ARGUMENT);

    uint32_t length = 9;
    // Trimming text that is all blanks succeeds with length 0 and a non-null pointer; null is kept
    // for errors such as a negative length.
    const char* trimmed = KamsTrimBlanks(" \t \t", 4, &length, nullptr);
    EXPECT_NE(trimmed, nullptr);
    EXPECT_EQ(length, 0u);
    int err = 0;
    EXPECT_EQ(KamsTrimBlanks("a", -1, &length, &err), nullptr);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);

    // Arguments two and three are the start offset and the end of the searched bytes. The result
    // counts from the beginning of the text, not from the start offset: searching from 1 finds the
    // second "abc" at 3. A start equal to the length is allowed and finds nothing, while a start
    // beyond it is an argument error.
    EXPECT_EQ(KamsFindBytes("abcabc", 1, 6, "abc", 3), 3);
    EXPECT_EQ(KamsFindBytes("abcabc", 0, 5, "bc", 2), 1);
    EXPECT_EQ(KamsFindBytes("abcabc", 2, 5, "bc", 2), KAMS_ERR_NO_ELEMENT);  // must end within length
    EXPECT_EQ(KamsFindBytes("abc", 4, 3, "a", 1), KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsFindBytes("abc", 0, 3, "a", 0), KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsFindBytes("abc", 3, 3, "a", 1), KAMS_ERR_NO_ELEMENT);
}

TEST(KamsText, ParseVersion)
{
    // The error shows which step failed. "1" has no second element, "1..2" and "1.2." contain an
    // empty part, which is refused as an argument, a letter or a fourth part is a syntax error,
    // and a part too large for an int is a range error. A missing micro part counts as 0.
    struct Case {
        const char* text;
        int result;
        uint32_t major, minor, micro;
    } cases[] = {
        {"1.2", 0, 1, 2, 0},
        {"1.2.3", 0, 1, 2, 3},
        {"10.0.99", 0, 10, 0, 99},
        {"1", KAMS_ERR_NO_ELEMENT, 0, 0, 0},
        {"1..2", KAMS_ERR_BAD_ARGUMENT, 0, 0, 0},
        {"1.2.", KAMS_ERR_BAD_ARGUMENT, 0, 0, 0},
        {"a.1", KAMS_ERR_SYNTAX, 0, 0, 0},
        {"1.2.3.4", KAMS_ERR_SYNTAX, 0, 0, 0},
        {"1.99999999999", KAMS_ERR_RANGE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t major = 0, minor = 0, micro = 0;
        EXPECT_EQ(KamsParseVersion(c.text, static_cast<int>(std::strlen(c.text)), &major, &minor, &micro), c.result)
            << c.text;
        // The parts are compared after success alone, so nothing is required of the outputs when
        // parsing fails.
        if (c.result == 0) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
            EXPECT_EQ(micro, c.micro);
        }
    }
}

// The JAD is read through the reader callback with the read-fully rule.
std::string g_jadText;
// How many calls answer 0 bytes before the reader starts to deliver text. Later calls push it
// below zero, which has no further effect.
int g_jadZeroRun = 0;
int ReadJad(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    if (g_jadZeroRun-- > 0)
        return 0;
    // An offset beyond the text is an error, while one exactly at its end gives a count of 0.
    // Returning here also keeps the subtraction below from wrapping round.
    if (offset > g_jadText.size())
        return -1;
    // At most 5 bytes are handed over per call, so the caller has to keep asking with a growing
    // offset until it has the full size.
    uint32_t count = std::min<uint32_t>({size, 5, static_cast<uint32_t>(g_jadText.size()) - offset});
    std::memcpy(buffer, g_jadText.data() + offset, count);
    return static_cast<int>(count);
}

TEST_F(KamsDescriptorTest, OpensJadsFromBuffersAndReaders)
{
    g_jadText = kValidJad;
    // The three empty answers at the start must be taken as "nothing yet" and not as the end of
    // the text or a failure.
    g_jadZeroRun = 3;
    const int size = static_cast<int>(g_jadText.size());
    int err = 1;
    KamsHandle d = KamsJadOpen(env_, size, nullptr, ReadJad, &err);
    ASSERT_NE(d, KAMS_INVALID_HANDLE);
    EXPECT_EQ(KamsJadVerify(env_, d), 0);
    KamsDescriptorClose(env_, d);

    // The reader fails past the text: the read is refused, nothing leaks.
    EXPECT_EQ(KamsJadOpen(env_, size + 10, nullptr, ReadJad, &err), KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_NOT_FOUND);
    // The last three opens are refused because of their arguments: a size of 0, neither a buffer
    // nor a reader, and no environment. They must take no memory, which the final check confirms.
    EXPECT_EQ(KamsJadOpen(env_, 0, reinterpret_cast<const uint8_t*>(kValidJad), nullptr, &err),
              KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsJadOpen(env_, size, nullptr, nullptr, &err), KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsJadOpen(KAMS_INVALID_ENV, size, reinterpret_cast<const uint8_t*>(kValidJad), nullptr, &err),
              KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    ExpectEnvironmentClean();
}

TEST_F(KamsDescriptorTest, OpensTheManifestOfAJar)
{
    // The continuation line begins with two spaces. The first one marks the continuation and is
    // removed, the second belongs to the value, so "a long" and " text" join as "a long text".
    const std::string manifest =
        "Manifest-Version: 1.0\r\nMIDlet-Name: Game\r\nMIDlet-Description: a long\r\n  text\r\n";
    // The entry name is deliberately not in the usual case META-INF/MANIFEST.MF; the manifest has
    // to be found regardless of case.
    ovc_test::JarBytes jar = ovc_test::MakeJar({{"meta-inf/Manifest.MF", manifest}, {"a.class", "x"}});
    int err = 1;
    KamsHandle j = KamsJarOpen(env_, static_cast<int>(jar.size()), jar.data(), nullptr, &err);
    ASSERT_NE(j, KAMS_INVALID_HANDLE);
    KamsHandle m = KamsManifestOpen(env_, j, &err);
    ASSERT_NE(m, KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Listing(m), "Manifest-Version=1.0|MIDlet-Name=Game|MIDlet-Description=a long text");
    KamsDescriptorClose(env_, m);
    KamsJarClose(env_, j);

    // The old bytes are replaced only after the handle opened over them has been closed.
    jar = ovc_test::MakeJar({{"a.class", "x"}});
    j = KamsJarOpen(env_, static_cast<int>(jar.size()), jar.data(), nullptr, &err);
    EXPECT_EQ(KamsManifestOpen(env_, j, &err), KAMS_INVALID_HANDLE);
    // A JAR without a manifest opens normally, and its lack shows when the manifest is asked for.
    // That failure leaves the JAR handle open, so it is still closed below.
    EXPECT_EQ(err, KAMS_ERR_NOT_FOUND);
    EXPECT_EQ(KamsManifestOpen(env_, KAMS_INVALID_HANDLE, &err), KAMS_INVALID_HANDLE);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    KamsJarClose(env_, j);
    ExpectEnvironmentClean();
}

TEST(KamsEnvironment, SmallEnvironmentsFailCleanly)
{
    alignas(8) static uint8_t work[4096];
    int err = 0;
    // Work memory that is too small once aligned gives the heap's error.
    EXPECT_EQ(KamsEnvInitialize(2, work + 1, &err), KAMS_INVALID_ENV);
    EXPECT_EQ(err, KAMS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KamsEnvFinalize(KAMS_INVALID_ENV), KAMS_ERR_BAD_ARGUMENT);

    // Starting at an odd address tests the alignment again, this time with enough room; the size
    // is one less so that the environment ends with the array.
    mxEnv* env = KamsEnvInitialize(sizeof work - 1, work + 1, &err);
    ASSERT_NE(env, KAMS_INVALID_ENV);
    // A descriptor whose attributes do not all fit fails with -1, releasing
    // what it took, again and again.
    std::string text;
    // The lines have distinct keys, so they stay 200 separate attributes. Their text alone is 2890
    // bytes, and together with the records for the attributes it exceeds the environment.
    for (int i = 0; i < 200; ++i)
        text += "Key-" + std::to_string(i) + ": value\n";
    // Memory lost in a failed parse would add up over the rounds.
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(KamsDescriptorParse(env, text.data(), static_cast<int>(text.size()), Mode::Jad, &err),
                  KAMS_INVALID_HANDLE);
        EXPECT_EQ(err, KAMS_ERR_NO_MEMORY);
    }
    // A small descriptor still fits after all the failures, so running out of memory did not leave
    // the environment unusable.
    KamsHandle small = KamsDescriptorParse(env, "A: 1", 4, Mode::Jad, &err);
    EXPECT_NE(small, KAMS_INVALID_HANDLE);
    KamsDescriptorClose(env, small);
    EXPECT_EQ(KamsEnvFinalize(env), 0);
}

}  // namespace

#include "zv_midp20_permission.h"

#include "ovc_test_util.h"
#include "ovms.h"
#include "ovms_pcs.h"
#include "trace_capture.h"

#include <kjava_fs.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;
using ovc_test::RomFiles;

void Put8(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Perm {
    DWORD nameText;
    int group;
};
struct Group {
    DWORD defaultWord, modes, titleText, messageText;
};
struct Rule {
    int group;
    DWORD mode;
    int other;
    DWORD otherMode;
};
struct Note {
    int group;
    DWORD mode;
    int other;
    DWORD otherMode;
    int kind;
    DWORD fallback, alertTitle, alertMessage, firstChoice, secondChoice;
};

Bytes Adi(const std::vector<Perm>& perms, const std::vector<Group>& groups, const std::vector<Rule>& rules,
          const std::vector<Note>& notes)
{
    Bytes b;
    Put8(b, static_cast<int>(perms.size()));
    Put8(b, static_cast<int>(groups.size()));
    Put8(b, static_cast<int>(rules.size()));
    Put8(b, static_cast<int>(notes.size()));
    for (const Perm& p : perms) {
        Put32(b, p.nameText);
        Put8(b, p.group);
    }
    for (const Group& g : groups) {
        for (DWORD w : {DWORD{0}, g.defaultWord, g.modes, g.titleText, g.messageText, DWORD{0}})
            Put32(b, w);
    }
    for (const Rule& r : rules) {
        Put8(b, r.group);
        Put32(b, r.mode);
        Put8(b, r.other);
        Put32(b, r.otherMode);
    }
    for (const Note& n : notes) {
        Put8(b, n.group);
        Put32(b, n.mode);
        Put8(b, n.other);
        Put32(b, n.otherMode);
        Put8(b, n.kind);
        for (DWORD w : {n.fallback, n.alertTitle, n.alertMessage, n.firstChoice, n.secondChoice})
            Put32(b, w);
    }
    return b;
}

Bytes Texts(const std::vector<std::string>& texts)
{
    Bytes b;
    Put32(b, static_cast<DWORD>(texts.size()));
    DWORD offset = 4 * static_cast<DWORD>(texts.size());
    for (const std::string& t : texts) {
        Put32(b, offset);
        offset += 4 + static_cast<DWORD>(t.size());
    }
    for (const std::string& t : texts) {
        Put32(b, static_cast<DWORD>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

Bytes DomainIndex(const std::vector<std::string>& names)
{
    Bytes b;
    Put8(b, static_cast<int>(names.size()));
    for (const std::string& name : names) {
        Bytes field(256, 0);
        std::memcpy(field.data(), name.data(), name.size());
        b.insert(b.end(), field.begin(), field.end());
    }
    return b;
}

enum : int { kHttp = 0, kSms = 1, kPush = 2, kHttps = 3, kUnnamed = 4 };

// Domain 1: network (group 0: http, https), messaging (group 1: sms) and
// push (group 2); a fifth permission whose name text and group the domain
// lacks.
// Network mode 1 sets push to 2; network mode 3 against messaging mode 2
// must be chosen; network mode 4 against messaging mode 2 is only noted.
RomFiles DomainRom()
{
    return {{"midlet/permission/domains.idx", DomainIndex({"untrusted", "operator"})},
            {"midlet/permission/untrusted.adi", Adi({{0, 0}}, {{1, 1, 3, 4}}, {}, {})},
            {"midlet/permission/operator.adi",
             Adi({{0, 0}, {1, 1}, {2, 2}, {11, 0}, {99, 7}}, {{1, 0x0f, 3, 4}, {2, 0x06, 5, 6}, {2, 0x04, 5, 6}},
                 {{0, 1, 2, 2}}, {{0, 3, 1, 2, 2, 1, 7, 8, 9, 10}, {0, 4, 1, 2, 1, 0, 7, 8, 9, 10}})},
            {"midlet/permission/resource/en_US.dat",
             Texts({"javax.microedition.io.Connector.http", "javax.wireless.messaging.sms.send",
                    "javax.microedition.io.PushRegistry", "Network", "%1 wants to reach %2. Allow?", "Messaging",
                    "Send a message?", "Conflict", "Only one can be allowed", "Keep network", "Keep messaging",
                    "javax.microedition.io.Connector.https"})}};
}

class PermissionStates : public ovc_test::StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        InstallRomImage(DomainRom());
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    }
    void TearDown() override
    {
        ZvMidp20PermissionEndRun();
        ovms_pcs_fini();
        StartedStorageTest::TearDown();
    }

    // The suite of domain 1 with these stored words, loaded for a run with
    // the JAD given (none by default, as for a suite installed from its JAR).
    void StartRun(const std::vector<DWORD>& values, const std::string& jad = "")
    {
        if (suite_ < 0)
            suite_ = AddSuite(ovc_test::SuiteRecord("Game", "Vendor"));
        ASSERT_EQ(ovms_mss_init(suite_), 0);
        ASSERT_EQ(ovms_mss_setDomain(1, static_cast<int>(values.size())), 0);
        ASSERT_EQ(ovms_mss_setPermissionValues(values.data()), 0);
        ASSERT_EQ(ovms_mss_fini(1), 0);
        ASSERT_EQ(ovms_pcs_init(suite_, OVMS_PCS_SUITE), 0);
        initialize_zv_pcs(jad.empty() ? nullptr : jad.data(), static_cast<int>(jad.size()));
    }

    std::vector<DWORD> Stored()
    {
        std::vector<DWORD> values(5);
        EXPECT_EQ(ovms_pcs_getPermissionValues(values.data()), 0);
        return values;
    }

    static std::vector<int> States()
    {
        std::vector<int> states;
        for (int i = 0; i < 4; ++i)
            states.push_back(ZvMidp20PermissionGetState(i));
        return states;
    }

    template <typename Get>
    static std::u16string Text(Get get)
    {
        WCHAR buffer[ZV_PCS_TEXT_CHARS] = {};
        int length = get(buffer);
        if (length < 0)
            return u"<failed>";
        EXPECT_EQ(buffer[length], 0);
        return std::u16string(buffer, static_cast<size_t>(length));
    }

    int suite_ = -1;
};

const std::vector<DWORD> kStored = {0x01, 0x02, 0x302, 0x01, 0x01};

TEST_F(PermissionStates, TableOfTheSuiteFromItsStoredWords)
{
    StartRun(kStored);
    EXPECT_EQ(ZvMidp20PermissionGetNumPermissions(), 5);
    EXPECT_EQ(States(), (std::vector<int>{0x01, 0x02, 0x302, 0x01}));
    // A permission whose name the domain lacks reports the unnamed state.
    EXPECT_EQ(ZvMidp20PermissionGetState(kUnnamed), ZV_PCS_UNNAMED_STATE);
    EXPECT_EQ(ZvMidp20PermissionGetInteractionModes(kHttp), 0x0f);
    EXPECT_EQ(ZvMidp20PermissionGetInteractionModes(kSms), 0x06);

    EXPECT_EQ(Text([](WCHAR* b) { return ZvMidp20PermissionGetPermissionName(kSms, b); }),
              u"javax.wireless.messaging.sms.send");
    EXPECT_EQ(Text([](WCHAR* b) { return ZvMidp20PermissionGetPermissionName(kHttps, b); }),
              u"javax.microedition.io.Connector.https");
    EXPECT_EQ(Text([](WCHAR* b) { return ZvMidp20PermissionGetTitle(kSms, b); }), u"Messaging");

    // Bad indexes: an empty name, -1 for everything else.
    for (int bad : {-1, 5}) {
        EXPECT_EQ(Text([bad](WCHAR* b) { return ZvMidp20PermissionGetPermissionName(bad, b); }), u"") << bad;
        EXPECT_EQ(ZvMidp20PermissionGetState(bad), -1) << bad;
        EXPECT_EQ(ZvMidp20PermissionGetInteractionModes(bad), -1) << bad;
        EXPECT_EQ(ZvMidp20PermissionSetState(bad, 1), -1) << bad;
        EXPECT_EQ(Text([bad](WCHAR* b) { return ZvMidp20PermissionGetTitle(bad, b); }), u"<failed>") << bad;
    }
    // The unnamed permission's group is not in the domain: nothing to set.
    EXPECT_EQ(ZvMidp20PermissionSetState(kUnnamed, 1), -1);
}

TEST_F(PermissionStates, PromptTakesTheNumberedPartsOfTheArguments)
{
    StartRun(kStored);
    struct Case {
        std::u16string arguments;
        std::u16string prompt;
    } cases[] = {
        // Part 0 is not used.
        {std::u16string(u"\0Game\0the server", 16), u"Game wants to reach the server. Allow?"},
        {std::u16string(u"x\0Game\0\0", 8), u"Game wants to reach . Allow?"},
        // A placeholder without its part reads as nothing.
        {std::u16string(u"\0Game", 5), u"Game wants to reach . Allow?"},
        {u"", u" wants to reach . Allow?"},
        // Placeholders are read in the template only: what a part holds
        // stays as written.
        {std::u16string(u"\0%2\0x", 5), u"%2 wants to reach x. Allow?"},
        {std::u16string(u"\0Game\0%1%2%", 11), u"Game wants to reach %1%2%. Allow?"},
        {std::u16string(u"%1\0%0\0%10", 9), u"%0 wants to reach %10. Allow?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text([&c](WCHAR* b) {
                      return ZvMidp20PermissionGetMessage(kHttp, c.arguments.data(),
                                                          static_cast<int>(c.arguments.size()), b);
                  }),
                  c.prompt);
    }
    std::vector<WCHAR> buffer(256);
    EXPECT_EQ(ZvMidp20PermissionGetMessage(kHttp, nullptr, 3, buffer.data()), -1);
}

// Parts too long for the 255 characters give up their room; the question
// around them is kept whole, a cut part ends with "..." and a surrogate pair
// is never split.
TEST_F(PermissionStates, LongPartsAreShortenedAndTheQuestionIsKept)
{
    StartRun(kStored);
    const std::u16string smiles = [] {
        std::u16string s;
        for (int i = 0; i < 200; ++i)
            s += u"\xD83D\xDE00";
        return s;
    }();
    const auto repeat = [](char16_t c, size_t n) { return std::u16string(n, c); };
    struct Case {
        std::u16string first, second;
        std::u16string prompt;
    } cases[] = {
        // 24 characters are the question's own: 231 are left for the parts.
        {u"Game", repeat(u'a', 400), u"Game wants to reach " + repeat(u'a', 224) + u".... Allow?"},
        {repeat(u'n', 300), repeat(u'u', 300),
         repeat(u'n', 112) + u"... wants to reach " + repeat(u'u', 112) + u".... Allow?"},
        // 223 units would end inside a pair: 222 are kept.
        {u"Games", smiles, u"Games wants to reach " + smiles.substr(0, 222) + u".... Allow?"},
        // Exactly 255 characters: nothing is cut.
        {u"Game", repeat(u'a', 227), u"Game wants to reach " + repeat(u'a', 227) + u". Allow?"},
    };
    for (const Case& c : cases) {
        const std::u16string arguments = std::u16string(1, u'\0') + c.first + std::u16string(1, u'\0') + c.second;
        const std::u16string prompt = Text([&](WCHAR* b) {
            return ZvMidp20PermissionGetMessage(kHttp, arguments.data(), static_cast<int>(arguments.size()), b);
        });
        EXPECT_EQ(prompt, c.prompt) << c.first.size() << " + " << c.second.size();
        EXPECT_LE(prompt.size(), 255u);
    }
}

TEST_F(PermissionStates, ExclusiveGroupsAskTheUserAndApplyTheChoice)
{
    struct Case {
        int choice;
        std::vector<int> states;  // http, sms, push, https
    } cases[] = {
        // Keep the request: network takes mode 3 with the decision bit,
        // messaging falls back to 1.
        {1, {0x13, 0x01, 0x302, 0x13}},
        // Give it up: network falls back to 1, which sets push to 2.
        {0, {0x01, 0x02, 0x302, 0x01}},
    };
    for (const Case& c : cases) {
        ZvMidp20PermissionEndRun();
        StartRun(kStored);
        EXPECT_EQ(ZvMidp20PermissionSetState(kHttp, 3), ZV_PCS_MUST_CHOOSE);
        EXPECT_EQ(States(), (std::vector<int>{0x01, 0x02, 0x302, 0x01})) << "nothing applied yet";
        EXPECT_EQ(Text([](WCHAR* b) { return ZvMidp20PermissionGetAlertTitle(b); }), u"Conflict");
        EXPECT_EQ(Text([](WCHAR* b) { return ZvMidp20PermissionGetAlertMessage(b); }), u"Only one can be allowed");
        WCHAR first[ZV_PCS_TEXT_CHARS] = {};
        WCHAR second[ZV_PCS_TEXT_CHARS] = {};
        int firstLength = -1;
        int secondLength = -1;
        EXPECT_EQ(ZvMidp20PermissionGetExclusiveChoices(first, &firstLength, second, &secondLength), 1);
        EXPECT_EQ(std::u16string(first, firstLength), u"Keep network");
        EXPECT_EQ(std::u16string(second, secondLength), u"Keep messaging");

        EXPECT_EQ(ZvMidp20PermissionSetExclusiveChoice(c.choice), 0) << c.choice;
        EXPECT_EQ(States(), c.states) << c.choice;
        EXPECT_EQ(ZvMidp20PermissionSetExclusiveChoice(5), -1);
    }
}

TEST_F(PermissionStates, RulesSetLinkedGroupsAndNotesShowInTheResult)
{
    StartRun(kStored);
    // Network mode 1 with decision bits: push takes mode 2 with the same
    // decision bits and keeps its stored flags; the whole network group
    // takes the new word.
    EXPECT_EQ(ZvMidp20PermissionSetState(kHttp, 0x31), 0);
    EXPECT_EQ(States(), (std::vector<int>{0x31, 0x02, 0x332, 0x31}));
    // Network mode 4 with messaging in mode 2 is applied with a note.
    EXPECT_EQ(ZvMidp20PermissionSetState(kHttps, 4), 1);
    EXPECT_EQ(States(), (std::vector<int>{0x04, 0x02, 0x332, 0x04}));
}

TEST_F(PermissionStates, ChangesAreStoredAndTheRunEndDropsUndecidedFlags)
{
    StartRun(kStored);
    EXPECT_EQ(ZvMidp20PermissionBeginModifyStates(), 0);
    EXPECT_EQ(ZvMidp20PermissionSetState(kSms, 0x12), 0);
    EXPECT_EQ(ZvMidp20PermissionEndModifyStates(), 0);
    EXPECT_EQ(Stored(), (std::vector<DWORD>{0x01, 0x12, 0x302, 0x01, 0x01}));

    // Network mode 1 sets push to 2, both with decision bit 4.
    EXPECT_EQ(ZvMidp20PermissionSetState(kHttp, 0x11), 0);
    ZvMidp20PermissionEndRun();
    // Words with mode bit 0 clear (0x12, 0x312) lose their decision bits;
    // 0x11 keeps them.
    EXPECT_EQ(Stored(), (std::vector<DWORD>{0x11, 0x02, 0x302, 0x11, 0x01}));
    EXPECT_EQ(ZvMidp20PermissionGetNumPermissions(), 0);
}

TEST_F(PermissionStates, AJadThatCannotBeReadLeavesTheTablesEmpty)
{
    const std::string jad =
        "MIDlet-Name: Game\nMIDlet-Vendor: Vendor\nMIDlet-Version: 1.0\n"
        "MIDlet-Permissions: javax.microedition.io.Connector.http\n";
    struct Case {
        std::string jad;
        int permissions;
    } cases[] = {
        {jad, 5},
        {"MIDlet-Name: Game\nMIDlet-Vendor: Vendor\n", 5},  // no permission attributes
        {"\x01\x02 no attributes here", 0},
    };
    for (const Case& c : cases) {
        ZvMidp20PermissionEndRun();
        utils_test::TraceCapture trace;
        StartRun(kStored, c.jad);
        EXPECT_EQ(ZvMidp20PermissionGetNumPermissions(), c.permissions) << c.jad;
        EXPECT_EQ(
            trace.Count(u"[ERROR][initialize_zv_pcs]ZvAmsException([CZvAmsDesc::CZvAmsDesc]KamsJadOpen failed"),
            c.permissions == 0 ? 1 : 0)
            << c.jad;
    }
    EXPECT_EQ(ZvMidp20PermissionSetState(kHttp, 1), -1);
}

TEST_F(PermissionStates, WithoutADomainEveryQuestionFails)
{
    ovms_pcs_fini();
    initialize_zv_pcs(nullptr, 0);
    EXPECT_EQ(ZvMidp20PermissionGetNumPermissions(), 0);
    EXPECT_EQ(ZvMidp20PermissionGetState(0), -1);
    EXPECT_EQ(ZvMidp20PermissionSetState(0, 1), -1);
    EXPECT_EQ(ZvMidp20PermissionGetInteractionModes(0), -1);
    EXPECT_EQ(ZvMidp20PermissionSetExclusiveChoice(1), -1);
    EXPECT_EQ(ZvMidp20PermissionEndModifyStates(), -1);
}

}  // namespace

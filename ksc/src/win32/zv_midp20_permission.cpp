// MIDP 2.0 permission states of the running suite, over the permission
// tables of the suite storage. Function groups are linked by the domain's
// restriction rules (setting one group sets others) and restriction
// messages (a combination the user must decide, or one that is only noted).

#include "zv_midp20_permission.h"

#include "kams_descriptor.h"
#include "ovms_pcs.h"
#include "zv_ams_desc.h"

#include "utils/byte_array.h"
#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/locale_mgr.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr UINT kLanguageTextBase = 2000;
constexpr int kMaxRestrictions = 12;
constexpr size_t kTextLimit = ZV_PCS_TEXT_CHARS - 1;
constexpr std::u16string_view kEllipsis = u"...";
constexpr int kMessageKindChoose = 2;

struct PermissionEntry {
    bool named = false;
    std::string name;  // UTF-8
    int modes = -1;
    int titleId = -1;
    int messageId = -1;
    int group = -1;
};

// The last restriction-message lookup of SetState: the key and what the
// message found says.
struct ExclusionRecord {
    int ownGroup = -1;
    DWORD requestedMode = 0;
    int otherGroup = -1;
    DWORD otherMode = 0;
    DWORD kind = 0;
    DWORD fallbackMode = 0;
    int alertTitleId = -1;
    int alertMessageId = -1;
    int firstChoiceId = -1;
    int secondChoiceId = -1;
};

std::vector<PermissionEntry> g_entries;
std::vector<DWORD> g_states;
ExclusionRecord g_exclusion;

bool ValidIndex(int index)
{
    return index >= 0 && static_cast<size_t>(index) < g_entries.size();
}

// The group's permissions take (word & ~clearMask) | bits. The new word of
// the group's first permission, or -1 when the group has none.
int SetGroupState(int group, DWORD clearMask, DWORD bits)
{
    DWORD info[6] = {};
    if (ovms_pcs_getGroupInfo(group, info, OVMS_PCS_COUNT) != 0 || info[0] == 0)
        return -1;
    std::vector<int> indices(info[0]);
    if (ovms_pcs_getGroupPermissions(group, indices.data()) != 0)
        return -1;
    int first = -1;
    for (int index : indices) {
        if (!ValidIndex(index))
            continue;
        g_states[index] = (g_states[index] & ~clearMask) | bits;
        if (first < 0)
            first = static_cast<int>(g_states[index]);
    }
    return first;
}

int FirstPermissionOf(int group)
{
    for (size_t i = 0; i < g_entries.size(); ++i) {
        if (g_entries[i].group == group)
            return static_cast<int>(i);
    }
    return -1;
}

// The language module's text 2000 + id when it has a non-empty one, else the
// domain's own resource text.
std::u16string LoadText(int id)
{
    if (id < 0)
        return {};
    const UINT languageId = kLanguageTextBase + static_cast<UINT>(id);
    if (LocaleMgr_HasStr(languageId)) {
        const WCHAR* text = LocaleMgr_LoadStr(languageId);
        if (text && *text)
            return text;
    }
    const char* text = nullptr;
    int length = 0;
    if (ovms_pcs_getResourceString(id, &text, &length) != 0 || !text || length <= 0)
        return {};
    return StringUtil::Utf8ToWString(text, length);
}

int CopyOut(const std::u16string& text, WCHAR* buffer)
{
    const size_t length = StringUtil::Utf16CutLength(text.data(), text.size(), kTextLimit);
    std::memcpy(buffer, text.data(), length * sizeof(WCHAR));
    buffer[length] = 0;
    return static_cast<int>(length);
}

// One piece of a filled prompt: the template's own text, or an argument
// part put in place of a placeholder.
struct PromptPiece {
    std::u16string text;
    bool fromArguments;
};

// The template read once from left to right: "%" and a digit 1 to 9 is
// that argument part (a missing part reads as nothing), anything else is
// text. Only the template is read for placeholders, so a "%2" inside a part
// (a URL, a number) stays as written. Further digits are text: "%1" has
// always been taken before "%10".
std::vector<PromptPiece> FillPrompt(const std::u16string& text, const std::vector<std::u16string>& parts)
{
    std::vector<PromptPiece> pieces;
    std::u16string literal;
    for (size_t at = 0; at < text.size(); ++at) {
        const bool placeholder = text[at] == u'%' && at + 1 < text.size() && text[at + 1] >= u'1' &&
                                 text[at + 1] <= u'9';
        if (!placeholder) {
            literal += text[at];
            continue;
        }
        const size_t index = static_cast<size_t>(text[at + 1] - u'0');
        if (!literal.empty())
            pieces.push_back({std::move(literal), false});
        literal.clear();
        pieces.push_back({index < parts.size() ? parts[index] : std::u16string(), true});
        ++at;
    }
    if (!literal.empty())
        pieces.push_back({std::move(literal), false});
    return pieces;
}

// A prompt longer than the buffer gives up room from the argument parts,
// never from the question around them: the room left beside the template's
// own text is shared out, the shortest parts keeping their whole length
// first, and a part that is cut ends with "...".
std::u16string FitPrompt(std::vector<PromptPiece> pieces)
{
    size_t fixed = 0, inserted = 0;
    std::vector<size_t> lengths;
    for (const PromptPiece& piece : pieces) {
        if (piece.fromArguments) {
            inserted += piece.text.size();
            lengths.push_back(piece.text.size());
        } else {
            fixed += piece.text.size();
        }
    }
    if (fixed + inserted > kTextLimit) {
        size_t room = fixed < kTextLimit ? kTextLimit - fixed : 0;
        std::sort(lengths.begin(), lengths.end());
        size_t share = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            share = room / (lengths.size() - i);
            if (lengths[i] > share)
                break;
            room -= lengths[i];
            share = lengths[i];
        }
        for (PromptPiece& piece : pieces) {
            if (!piece.fromArguments || piece.text.size() <= share)
                continue;
            const size_t ellipsis = share > kEllipsis.size() ? kEllipsis.size() : 0;
            piece.text.resize(StringUtil::Utf16CutLength(piece.text.data(), piece.text.size(), share - ellipsis));
            piece.text += kEllipsis.substr(0, ellipsis);
        }
    }
    std::u16string out;
    for (const PromptPiece& piece : pieces)
        out += piece.text;
    return out;
}

}  // namespace

namespace {

// The suite's permission attributes are read (and so the JAD checked) before
// the tables are built; a JAD that is there and cannot be read throws.
void ReadPermissionAttributes(const void* jad, int jadLength)
{
    RefStaticByteArray view(const_cast<void*>(jad), jadLength, jadLength);
    CZvAmsDesc descriptor(view);
    descriptor.GetValue(KAMS_KEY_PERMISSIONS);
    descriptor.GetValue(KAMS_KEY_PERMISSIONS_OPT);
}

void BuildTables()
{
    const int count = ovms_pcs_getPermissionCount();
    if (count <= 0)
        return;
    std::vector<DWORD> states(static_cast<size_t>(count));
    if (ovms_pcs_getPermissionValues(states.data()) != 0) {
        TraceLog_PrintfA(TRACE_ERROR, "initialize_zv_pcs", __LINE__, false, true,
                         "ovms_pcs_getPermissionValues() failed");
        return;
    }
    const int groupCount = ovms_pcs_getGroupCount();
    std::vector<PermissionEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DWORD words[7] = {};
        if (ovms_pcs_getPermissionInfo(
                i, words, OVMS_PCS_NAME | OVMS_PCS_GROUP | OVMS_PCS_DEFAULT | OVMS_PCS_ALLOWED | OVMS_PCS_EXTRA) !=
            0)
            continue;
        PermissionEntry& entry = entries[static_cast<size_t>(i)];
        const char* name = nullptr;
        int length = 0;
        if (ovms_pcs_getResourceString(static_cast<int>(words[0]), &name, &length) == 0 && name) {
            entry.named = true;
            entry.name.assign(name, static_cast<size_t>(length));
        }
        entry.modes = static_cast<int>(words[3]);
        entry.titleId = static_cast<int>(words[4]);
        entry.messageId = static_cast<int>(words[5]);
        // A group the domain does not have is no group: it has no rules,
        // texts or state of its own to change.
        entry.group = static_cast<int>(words[1]) < groupCount ? static_cast<int>(words[1]) : -1;
    }
    g_entries = std::move(entries);
    g_states = std::move(states);
}

}  // namespace

void initialize_zv_pcs(const void* jad, int jadLength)
{
    g_entries.clear();
    g_states.clear();
    g_exclusion = ExclusionRecord{};
    try {
        // A suite installed from its JAR alone was stored without a JAD:
        // there is nothing to read, and its states are built all the same.
        if (jadLength != 0)
            ReadPermissionAttributes(jad, jadLength);
        BuildTables();
    } catch (const CppException& e) {
        ErrorReport report(TRACE_ERROR, "initialize_zv_pcs", __LINE__, "ksc/zv_midp20_permission");
        report << e;
    }
}

void ZvMidp20PermissionEndRun()
{
    if (!g_states.empty()) {
        for (DWORD& state : g_states) {
            if (!(state & 1))
                state &= ~static_cast<DWORD>(ZV_PCS_DECISION_BITS);
        }
        if (ovms_pcs_setPermissionValues(g_states.data()) != 0)
            TraceLog_PrintfA(TRACE_ERROR, "ZvMidp20PermissionEndRun", __LINE__, false, true,
                             "ovms_pcs_setPermissionValues() failed");
    }
    g_entries.clear();
    g_states.clear();
    g_exclusion = ExclusionRecord{};
}

int ZvMidp20PermissionGetNumPermissions()
{
    return static_cast<int>(g_entries.size());
}

int ZvMidp20PermissionGetState(int permission)
{
    if (!ValidIndex(permission))
        return -1;
    if (!g_entries[permission].named)
        return ZV_PCS_UNNAMED_STATE;
    return static_cast<int>(g_states[permission]);
}

int ZvMidp20PermissionSetState(int permission, int state)
{
    if (!ValidIndex(permission) || g_entries[permission].group < 0)
        return -1;
    const int own = g_entries[permission].group;
    const DWORD newState = static_cast<DWORD>(state);
    g_exclusion = ExclusionRecord{};
    g_exclusion.ownGroup = own;
    g_exclusion.requestedMode = newState & ZV_PCS_MODE_MASK;

    // A restriction message between the requested mode and another group's
    // current mode either stops the change (the user must choose) or is
    // only noted in the result.
    int result = 0;
    const int groupCount = ovms_pcs_getGroupCount();
    for (int group = 0; group < groupCount; ++group) {
        if (group == own)
            continue;
        const int first = FirstPermissionOf(group);
        if (first < 0)
            continue;
        g_exclusion.otherGroup = group;
        g_exclusion.otherMode = g_states[first] & ZV_PCS_MODE_MASK;
        DWORD words[10] = {static_cast<DWORD>(own), g_exclusion.requestedMode, static_cast<DWORD>(group),
                           g_exclusion.otherMode};
        if (ovms_pcs_getRestrictionMessage(words) != 0)
            continue;
        g_exclusion.kind = words[4];
        g_exclusion.fallbackMode = words[5];
        g_exclusion.alertTitleId = static_cast<int>(words[6]);
        g_exclusion.alertMessageId = static_cast<int>(words[7]);
        g_exclusion.firstChoiceId = static_cast<int>(words[8]);
        g_exclusion.secondChoiceId = static_cast<int>(words[9]);
        if (g_exclusion.kind == kMessageKindChoose)
            return ZV_PCS_MUST_CHOOSE;
        result = 1;
        break;
    }

    DWORD rules[kMaxRestrictions * 4] = {};
    const int found = ovms_pcs_getRestrictions(own, newState & (ZV_PCS_RESTRICTION_BIT | ZV_PCS_MODE_MASK), rules,
                                               kMaxRestrictions);
    bool ownIsRuled = false;
    for (int i = 0; i < std::min(found, kMaxRestrictions); ++i) {
        const DWORD* rule = rules + 4 * i;
        const DWORD otherMode = rule[3] | (newState & ZV_PCS_DECISION_BITS);
        SetGroupState(static_cast<int>(rule[2]), ZV_PCS_MODE_MASK | ZV_PCS_DECISION_BITS, otherMode);
        if (static_cast<int>(rule[2]) == own)
            ownIsRuled = true;
    }
    if (!ownIsRuled)
        SetGroupState(own, ZV_PCS_MODE_MASK | ZV_PCS_DECISION_BITS | ZV_PCS_STORED_FLAGS, newState);
    return result;
}

int ZvMidp20PermissionGetInteractionModes(int permission)
{
    return ValidIndex(permission) ? g_entries[permission].modes : -1;
}

int ZvMidp20PermissionGetMessage(int permission, const WCHAR* arguments, int argumentLength, WCHAR* buffer)
{
    if (!ValidIndex(permission) || !buffer || argumentLength < 0 || (!arguments && argumentLength > 0))
        return -1;
    std::vector<std::u16string> parts(1);
    for (int i = 0; i < argumentLength; ++i) {
        if (arguments[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(arguments[i]);
    }
    return CopyOut(FitPrompt(FillPrompt(LoadText(g_entries[permission].messageId), parts)), buffer);
}

int ZvMidp20PermissionGetTitle(int permission, WCHAR* buffer)
{
    if (!ValidIndex(permission) || !buffer)
        return -1;
    return CopyOut(LoadText(g_entries[permission].titleId), buffer);
}

int ZvMidp20PermissionGetAlertMessage(WCHAR* buffer)
{
    return buffer ? CopyOut(LoadText(g_exclusion.alertMessageId), buffer) : -1;
}

int ZvMidp20PermissionGetAlertTitle(WCHAR* buffer)
{
    return buffer ? CopyOut(LoadText(g_exclusion.alertTitleId), buffer) : -1;
}

int ZvMidp20PermissionGetExclusiveChoices(WCHAR* first, int* firstLength, WCHAR* second, int* secondLength)
{
    if (!first || !firstLength || !second || !secondLength)
        return -1;
    *firstLength = CopyOut(LoadText(g_exclusion.firstChoiceId), first);
    *secondLength = CopyOut(LoadText(g_exclusion.secondChoiceId), second);
    return 1;
}

int ZvMidp20PermissionSetExclusiveChoice(int choice)
{
    const int own = g_exclusion.ownGroup;
    int ownState = -1;
    if (choice == 1) {
        ownState = SetGroupState(own, ZV_PCS_MODE_MASK | ZV_PCS_DECISION_BITS, g_exclusion.requestedMode | 0x10);
        SetGroupState(g_exclusion.otherGroup, ZV_PCS_MODE_MASK, g_exclusion.fallbackMode);
    } else if (choice == 0) {
        ownState = SetGroupState(own, ZV_PCS_MODE_MASK, g_exclusion.fallbackMode);
    } else {
        return -1;
    }
    const int first = FirstPermissionOf(own);
    if (ownState < 0 || first < 0)
        return -1;
    return ZvMidp20PermissionSetState(first, ownState);
}

int ZvMidp20PermissionBeginModifyStates()
{
    return 0;
}

int ZvMidp20PermissionEndModifyStates()
{
    if (g_states.empty() || ovms_pcs_setPermissionValues(g_states.data()) != 0)
        return -1;
    return 0;
}

int ZvMidp20PermissionGetPermissionName(int index, WCHAR* buffer)
{
    if (!buffer)
        return -1;
    if (!ValidIndex(index) || !g_entries[index].named)
        return 0;
    return CopyOut(
        StringUtil::Utf8ToWString(g_entries[index].name.data(), static_cast<int>(g_entries[index].name.size())),
        buffer);
}

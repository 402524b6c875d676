/*
 * Turns JAD or manifest text into a linked list of attributes and answers lookups, merges and rule
 * checks on it. Normalise rewrites the text in place as NUL-separated lines, KamsSplitLines cuts
 * each into key and value, and ListBuilder adds a node for it. Nodes point into that one text
 * block, which the descriptor owns, so every key and value travels with its length and lasts only
 * as long as the block. A merged descriptor has no text of its own and borrows from both sources.
 * Handles are descriptor addresses recognised by a tag, and the verify functions work on
 * descriptors already parsed.
 */
#include "kams_descriptor.h"

#include "kams_lines.h"

#include "mx_env.h"

#include <climits>
#include <cstring>

// SupportedConfiguration accepts this value besides CLDC-1.0 and takes its length from the string,
// so changing the text here is enough to change what is accepted.
const char KAMS_VM_CONFIGURATION[] = "CLDC-1.1";

namespace {

struct KnownKey {
    const char* text;
    uint32_t length;
};

#define KAMS_KEY(text)         \
    {                          \
        text, sizeof(text) - 1 \
    }
// The position in this table is the key id: ClassifyKey returns the index, and lookups and checks
// compare it with the KAMS_KEY_ constants. A new name has to go in at the place its constant gives
// it.
const KnownKey kKnownKeys[] = {
    KAMS_KEY("MIDlet-Jar-URL"),
    KAMS_KEY("MIDlet-Jar-Size"),
    KAMS_KEY("MIDlet-Name"),
    KAMS_KEY("MIDlet-Version"),
    KAMS_KEY("MIDlet-Vendor"),
    KAMS_KEY("MicroEdition-Profile"),
    KAMS_KEY("MicroEdition-Configuration"),
    KAMS_KEY("MIDlet-Description"),
    KAMS_KEY("MIDlet-Icon"),
    KAMS_KEY("MIDlet-Info-URL"),
    KAMS_KEY("MIDlet-Data-Size"),
    KAMS_KEY("MIDlet-Permissions"),
    KAMS_KEY("MIDlet-Permissions-Opt"),
    KAMS_KEY("MIDlet-Install-Notify"),
    KAMS_KEY("MIDlet-Delete-Notify"),
    KAMS_KEY("MIDlet-Delete-Confirm"),
    KAMS_KEY("MIDlet-Jar-RSA-SHA1"),
};
#undef KAMS_KEY
// Catches a missing or surplus entry, but not two entries that have changed places.
static_assert(sizeof kKnownKeys / sizeof kKnownKeys[0] == KAMS_KEY_LAST_KNOWN + 1);

constexpr uint32_t kMaxNotifyLength = 256;

void SetErr(int* err, int value)
{
    // Callers may pass a null err when they do not want the reason.
    if (err)
        *err = value;
}

bool BadEnv(mxEnv* env)
{
    // Both forms of "no environment" are refused: null, and the special value KamsEnvInitialize
    // returns when it fails.
    return !env || env == KAMS_INVALID_ENV;
}

KamsDescriptor* FromHandle(KamsHandle handle)
{
    // These two values are refused before the address is read. The tag then tells a descriptor
    // from some other object, such as a jar handle passed by mistake.
    if (handle == KAMS_INVALID_HANDLE || handle == 0)
        return nullptr;
    auto* descriptor = reinterpret_cast<KamsDescriptor*>(handle);
    return descriptor->tag == KAMS_DESCRIPTOR_TAG ? descriptor : nullptr;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes that may not appear in a key: controls, space, DEL and the
// separators of the attribute syntax.
bool IsTokenByte(uint8_t b)
{
    if (b <= 32 || b == 127)
        return false;
    // The colon is not listed because KamsSplitLines ends the key at the first one. Bytes from 128
    // up pass, so a key may hold UTF-8 characters. A zero byte, which strchr would find as the
    // terminator, is already refused above.
    return std::strchr("\"'(),/;<=>?@[]{}", b) == nullptr;
}

// ---- Normalisation ---------------------------------------------------------------

// Length of the line break at text[i] (1 for CR or LF, 2 for CR LF), 0 when
// there is none.
uint32_t BreakAt(const uint8_t* text, uint32_t i, uint32_t size)
{
    if (i >= size)
        return 0;
    if (text[i] == '\r')
        return i + 1 < size && text[i + 1] == '\n' ? 2 : 1;
    return text[i] == '\n' ? 1 : 0;
}

// Rewrites text in place as lines separated by single NULs and returns the
// new length, or a negative error.
int Normalise(uint8_t* text, uint32_t size, KamsDescriptorMode mode)
{
    const bool manifest = mode == KamsDescriptorMode::Manifest;
    // Read and write positions share one buffer. w never passes r, because a separator takes one
    // byte and replaces at least one byte of line break. "A: 1", CR LF, "B: 2" shrinks from 10
    // bytes to 9. A UTF-8 byte order mark is skipped.
    uint32_t r = 0;
    uint32_t w = 0;
    if (size >= 3 && text[0] == 0xef && text[1] == 0xbb && text[2] == 0xbf)
        r = 3;
    // The separator is written only once another character follows, so empty lines, leading breaks
    // and trailing breaks leave no empty line in the result.
    bool pendingSeparator = false;
    while (r < size) {
        uint8_t b = text[r];
        if (b == '\r' || b == '\n') {
            // A run of line breaks; remember how many and what ended it.
            uint32_t breaks = 0;
            uint8_t lastBreakByte = 0;
            for (uint32_t n; (n = BreakAt(text, r, size)) != 0; r += n) {
                ++breaks;
                // For CR LF this is the LF, so only a CR standing alone is remembered as CR.
                lastBreakByte = text[r + n - 1];
            }
            if (r >= size)
                break;  // breaks at the end write nothing
            // The main section of a manifest ends at its first empty line;
            // the per-entry sections after it ("Name: ..." of signed or
            // tool-written archives) describe single entries, not the suite.
            if (manifest && breaks > 1 && w > 0)
                break;
            // Must come before the separator is set: "A: ab", break, space, "c" has to become the
            // single line "A: abc". Only one break followed by a space folds; an empty line before
            // the space has already ended the section.
            if (manifest && breaks == 1 && text[r] == ' ') {
                ++r;  // a continuation line: the break and its space go
                continue;
            }
            // Reached only when more text follows, so a JAD may end in a lone CR but may not use
            // one between two lines. A manifest may do both.
            if (!manifest && lastBreakByte == '\r')
                return KAMS_ERR_SYNTAX;  // a lone CR ends a JAD line
            if (w > 0)
                pendingSeparator = true;
            continue;
        }
        // Refusing NUL here is what makes the NULs in the result unambiguous: each one is a
        // separator written by this function.
        if ((b < 32 && b != '\t') || b == 127)
            return KAMS_ERR_SYNTAX;
        if (pendingSeparator) {
            text[w++] = 0;
            pendingSeparator = false;
        }
        if (b < 128) {
            text[w++] = b;
            ++r;
            continue;
        }
        // Characters beyond the 16-bit range (lead F0 to F4) take four bytes;
        // their second byte keeps them between U+10000 and U+10FFFF.
        uint32_t following;
        uint8_t secondLow = 0x80, secondHigh = 0xbf;
        if (b >= 0xc0 && b <= 0xdf) {
            following = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            following = 2;
        } else if (b >= 0xf0 && b <= 0xf4) {
            following = 3;
            secondLow = b == 0xf0 ? 0x90 : 0x80;
            secondHigh = b == 0xf4 ? 0x8f : 0xbf;
        } else {
            // A byte from 0x80 to 0xbf cannot start a character, and none starts with 0xf5 or
            // above.
            return KAMS_ERR_SYNTAX;
        }
        text[w++] = b;
        ++r;
        for (uint32_t k = 0; k < following; ++k) {
            if (manifest) {
                // A manifest may fold its line inside a character.
                if (uint32_t n = BreakAt(text, r, size)) {
                    // The bytes C3, CR, LF, space, A9 come out as C3 A9. Left in place, the break
                    // would fail the range test below and the manifest would be refused.
                    r += n;
                    if (r < size && text[r] == ' ')
                        ++r;
                }
            }
            const uint8_t low = k == 0 ? secondLow : 0x80;
            const uint8_t high = k == 0 ? secondHigh : 0xbf;
            // The end of the text counts as a bad byte, so a character cut off there is an error.
            if (r >= size || text[r] < low || text[r] > high)
                return KAMS_ERR_SYNTAX;
            text[w++] = text[r++];
        }
    }
    // When nothing was removed there is no room left for a NUL within size, so users of the text
    // must go by the returned length.
    if (w < size)
        text[w] = 0;
    return static_cast<int>(w);
}

// ---- Attribute list --------------------------------------------------------------

int32_t ClassifyKey(const char* key, uint32_t length)
{
    // Names must match in length and in every byte, so case matters.
    for (int32_t id = 0; id <= KAMS_KEY_LAST_KNOWN; ++id) {
        if (kKnownKeys[id].length == length && std::memcmp(kKnownKeys[id].text, key, length) == 0)
            return id;
    }
    int err = 0;
    // At least one character must follow the 12 of the prefix. "MIDlet-Push-3" gives 3 and is a
    // push entry; "MIDlet-Push-0" fails n >= 1, then fails as a number after "MIDlet-" as well,
    // and ends as other.
    if (length >= 13 && std::memcmp(key, "MIDlet-Push-", 12) == 0) {
        int n = KamsStringToInt(key + 12, static_cast<int>(length - 12), &err);
        if (err == 0 && n >= 1)
            return KAMS_KEY_MIDLET_PUSH_N;
    }
    if (length >= 8 && std::memcmp(key, "MIDlet-", 7) == 0) {
        int n = KamsStringToInt(key + 7, static_cast<int>(length - 7), &err);
        if (err == 0 && n >= 1)
            return KAMS_KEY_MIDLET_N;
    }
    return KAMS_KEY_OTHER;
}

void FreeAttributes(mxEnv* env, mxDescriptorAttribute* attribute)
{
    while (attribute) {
        // Read before the node is freed. Only nodes are released here; the text they point into
        // belongs to the descriptor.
        mxDescriptorAttribute* next = attribute->next;
        mxEnv_free(env, attribute);
        attribute = next;
    }
}

mxDescriptorAttribute* FindKey(mxDescriptorAttribute* attribute, const char* key, uint32_t length)
{
    for (; attribute; attribute = attribute->next) {
        if (attribute->keyLength == length && std::memcmp(attribute->key, key, length) == 0)
            return attribute;
    }
    return nullptr;
}

mxDescriptorAttribute* FindId(mxDescriptorAttribute* attribute, int32_t id)
{
    // Returns the first match. That is enough for the names in the table, since ListBuilder keeps
    // one node per key, but numbered entries such as MIDlet-1 and MIDlet-2 share an id and have to
    // be found with FindKey.
    for (; attribute; attribute = attribute->next) {
        if (attribute->keyId == id)
            return attribute;
    }
    return nullptr;
}

// Builds the attribute list, one line at a time.
struct ListBuilder {
    mxEnv* env;
    mxDescriptorAttribute* first = nullptr;
    mxDescriptorAttribute* last = nullptr;

    static int Add(void* context, const char* key, uint32_t keyLength, const char* value, uint32_t valueLength)
    {
        // Called by KamsSplitLines for each line; a non-zero return stops the split and becomes
        // its result. The key and value pointers are stored as they are, so the text must outlive
        // the list.
        auto* self = static_cast<ListBuilder*>(context);
        // A repeated key keeps its place and takes the later value.
        if (mxDescriptorAttribute* existing = FindKey(self->first, key, keyLength)) {
            // The lines A: 1, B: 2, A: 3 give A = 3 followed by B = 2. The key id stays right
            // because the key is the same.
            existing->value = value;
            existing->valueLength = valueLength;
            return 0;
        }
        auto* attribute = static_cast<mxDescriptorAttribute*>(
            mxEnv_alloc(self->env, sizeof(mxDescriptorAttribute)));
        if (!attribute)
            return KAMS_ERR_NO_MEMORY;
        attribute->keyLength = keyLength;
        attribute->key = key;
        attribute->valueLength = valueLength;
        attribute->value = value;
        attribute->keyId = ClassifyKey(key, keyLength);
        attribute->next = nullptr;
        if (self->last)
            self->last->next = attribute;
        else
            self->first = attribute;
        self->last = attribute;
        return 0;
    }
};

// Takes ownership of text (a block of the environment holding size bytes):
// normalises, parses and wraps it in a descriptor.
KamsHandle ParseOwnedText(mxEnv* env, char* text, uint32_t size, KamsDescriptorMode mode, int* err)
{
    ListBuilder list{env};
    // A failure may come after several good lines, so the list can already hold nodes that have to
    // be freed.
    int result = KamsSplitLines(text, size, mode, &ListBuilder::Add, &list);
    if (result != 0)
        FreeAttributes(env, list.first);
    mxDescriptorAttribute* first = result == 0 ? list.first : nullptr;
    KamsDescriptor* descriptor = nullptr;
    if (result == 0) {
        descriptor = static_cast<KamsDescriptor*>(mxEnv_alloc(env, sizeof(KamsDescriptor)));
        if (!descriptor) {
            FreeAttributes(env, first);
            result = KAMS_ERR_NO_MEMORY;
        }
    }
    if (result != 0) {
        // The text is freed on failure too, so a caller must not touch it again after handing it
        // over, whatever the result.
        mxEnv_free(env, text);
        SetErr(err, result);
        return KAMS_INVALID_HANDLE;
    }
    descriptor->tag = KAMS_DESCRIPTOR_TAG;
    descriptor->text = text;
    descriptor->first = first;
    SetErr(err, 0);
    return reinterpret_cast<KamsHandle>(descriptor);
}

// ---- Checks ----------------------------------------------------------------------

bool ValidVersion(const char* value, uint32_t length)
{
    uint32_t major, minor, micro;
    // KamsParseVersion accepts a sign, but a negative part becomes a huge unsigned number, -1 for
    // instance 4294967295, and fails the limit of 99.
    if (length == 0 || KamsParseVersion(value, static_cast<int>(length), &major, &minor, &micro) != 0)
        return false;
    return major <= 99 && minor <= 99 && micro <= 99;
}

// name, comma, icon (may be empty), comma, class.
bool ValidMidletEntry(const char* value, uint32_t length)
{
    if (length < 2 || value[0] == ',')
        return false;
    // For "Game,,G" the commas are at 4 and 5 and the class starts at 6 of 7, so the entry passes
    // with an empty icon. "Game,/i.png," fails because nothing follows the second comma.
    int first = KamsFindBytes(value, 0, static_cast<int>(length), ",", 1);
    if (first < 1 || static_cast<uint32_t>(first) + 1 >= length)
        return false;
    int second = KamsFindBytes(value, first + 1, static_cast<int>(length), ",", 1);
    // A missing second comma comes back as a negative error code, which can never be greater than
    // first.
    return second > first && static_cast<uint32_t>(second) + 1 < length;
}

// Digits only: a size has no sign, and an empty value is no size.
bool NonNegativeDecimal(const char* value, uint32_t length)
{
    if (length == 0)
        return false;
    // Only the characters are looked at; whether the number fits an int is not decided here.
    for (uint32_t i = 0; i < length; ++i) {
        if (!IsDigit(value[i]))
            return false;
    }
    return true;
}

bool SupportedConfiguration(const char* value, uint32_t length)
{
    // An empty value passes, so KamsSuiteVerify, which requires one, tests for it before calling.
    if (length == 0)
        return true;
    return (length == 8 && std::memcmp(value, "CLDC-1.0", 8) == 0) ||
           (length == std::strlen(KAMS_VM_CONFIGURATION) && std::memcmp(value, KAMS_VM_CONFIGURATION, length) == 0);
}

bool SupportedProfile(const char* value, uint32_t length)
{
    uint32_t i = 0;
    // Every blank-separated token must be known: "MIDP-2.0 MIDP-1.0" passes, while one unknown
    // token refuses the whole value. With no tokens at all the result is true.
    while (i < length) {
        if (IsBlank(value[i])) {
            ++i;
            continue;
        }
        uint32_t start = i;
        while (i < length && !IsBlank(value[i]))
            ++i;
        uint32_t token = i - start;
        // The length is tested first, so the comparisons never read past the token.
        if (token != 8 ||
            (std::memcmp(value + start, "MIDP-1.0", 8) != 0 && std::memcmp(value + start, "MIDP-2.0", 8) != 0))
            return false;
    }
    return true;
}

bool SameValue(const mxDescriptorAttribute* a, const mxDescriptorAttribute* b)
{
    // Values are compared byte by byte after trimming, so versions "1.0" and "1.0.0" count as
    // different.
    return a->valueLength == b->valueLength && std::memcmp(a->value, b->value, a->valueLength) == 0;
}

}  // namespace

int KamsSplitLines(char* text, uint32_t size, KamsDescriptorMode mode, KamsLineVisitor visit, void* context)
{
    // Overwrites the caller's text, even when it then reports an error. The visitor receives
    // pointers into this buffer.
    const int normalised = Normalise(reinterpret_cast<uint8_t*>(text), size, mode);
    if (normalised < 0)
        return normalised;
    const uint32_t length = static_cast<uint32_t>(normalised);
    uint32_t at = 0;
    while (at < length) {
        const char* line = text + at;
        const void* nul = std::memchr(line, 0, length - at);
        uint32_t lineLength = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - line) : length - at;
        // Steps over the NUL as well. After the last line, at is length + 1 and the loop ends.
        at += lineLength + 1;

        const void* colon = std::memchr(line, ':', lineLength);
        // A line without a colon gets length 0, just like one that starts with a colon, and either
        // refuses the whole text. So does a blank between name and colon, since a blank is no
        // token byte.
        uint32_t keyLength = colon ? static_cast<uint32_t>(static_cast<const char*>(colon) - line) : 0;
        bool keyOk = keyLength > 0;
        for (uint32_t i = 0; keyOk && i < keyLength; ++i)
            keyOk = IsTokenByte(static_cast<uint8_t>(line[i]));
        if (!keyOk)
            return KAMS_ERR_SYNTAX;
        uint32_t valueLength = 0;
        // For "A: 1 " the length passed is 5 - 1 - 1 = 3 and the value becomes "1". A line that
        // ends at its colon is valid and has an empty value.
        const char* value = KamsTrimBlanks(line + keyLength + 1, static_cast<int>(lineLength - keyLength - 1),
                                           &valueLength, nullptr);
        if (int stop = visit(context, line, keyLength, value, valueLength))
            return stop;
    }
    return 0;
}

// ---- Environment -------------------------------------------------------------------

mxEnv* KamsEnvInitialize(int workSize, void* workMemory, int* err)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(workMemory);
    // Rounds up to a multiple of four and takes the skipped bytes off the size: address 0x1001
    // with 100 bytes becomes 0x1004 with 97. A block smaller than the shift counts as size 0, and
    // null memory stays null.
    uintptr_t aligned = (address + 3) & ~static_cast<uintptr_t>(3);
    int shift = static_cast<int>(aligned - address);
    int size = workSize > shift ? workSize - shift : 0;
    int status = 0;
    mxEnv* env = mxEnvInitialize(size, workMemory ? reinterpret_cast<void*>(aligned) : nullptr, &status);
    if (!env) {
        // An environment that fails without giving a status is reported as lack of memory, so err
        // is never 0 on failure.
        SetErr(err, status != 0 ? status : KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_ENV;
    }
    SetErr(err, 0);
    return env;
}

int KamsEnvFinalize(mxEnv* env)
{
    if (BadEnv(env))
        return KAMS_ERR_BAD_ARGUMENT;
    mxEnvFinalize(env);
    return 0;
}

// ---- Descriptors ---------------------------------------------------------------------

KamsHandle KamsDescriptorParse(mxEnv* env, const char* text, int size, KamsDescriptorMode mode, int* err)
{
    if (BadEnv(env) || size < 0 || (!text && size > 0)) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return KAMS_INVALID_HANDLE;
    }
    // size + 1 below would overflow an int.
    if (size == INT_MAX) {
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    // Parsing rewrites its text, so it works on a copy and the caller's buffer stays unchanged.
    // The extra byte keeps an empty text from asking for a block of zero bytes.
    char* copy = static_cast<char*>(mxEnv_alloc(env, size + 1));
    if (!copy) {
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    // An empty text may come with a null pointer, which must not reach memcpy. It parses to a
    // descriptor without attributes.
    if (size > 0)
        std::memcpy(copy, text, static_cast<size_t>(size));
    return ParseOwnedText(env, copy, static_cast<uint32_t>(size), mode, err);
}

KamsHandle KamsJadOpen(mxEnv* env, int size, const uint8_t* buffer, KamsJarReadFunc reader, int* err)
{
    if (BadEnv(env) || size < 1 || (!buffer && !reader)) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return KAMS_INVALID_HANDLE;
    }
    // The buffer wins when both sources are given, and it is copied. With a reader the data goes
    // straight into a block that ParseOwnedText then takes over.
    if (buffer)
        return KamsDescriptorParse(env, reinterpret_cast<const char*>(buffer), size, KamsDescriptorMode::Jad, err);
    if (size == INT_MAX) {
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    auto* copy = static_cast<uint8_t*>(mxEnv_alloc(env, size + 1));
    if (!copy) {
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    if (!mxJar_readFully(reader, copy, 0, static_cast<uint32_t>(size))) {
        // Ownership has not passed to ParseOwnedText yet, so the block has to be freed here.
        mxEnv_free(env, copy);
        SetErr(err, KAMS_ERR_NOT_FOUND);
        return KAMS_INVALID_HANDLE;
    }
    return ParseOwnedText(env, reinterpret_cast<char*>(copy), static_cast<uint32_t>(size), KamsDescriptorMode::Jad,
                          err);
}

KamsHandle KamsManifestOpen(mxEnv* env, KamsHandle jar, int* err)
{
    if (BadEnv(env) || jar == KAMS_INVALID_HANDLE || jar == 0) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return KAMS_INVALID_HANDLE;
    }
    int32_t size = -1;
    int status = 0;
    uint8_t* text = mxJar_readManifestBlock(env, jar, &size, &status);
    if (!text) {
        SetErr(err, status);
        return KAMS_INVALID_HANDLE;
    }
    // The manifest block is used directly, without a copy; the descriptor frees it when closed,
    // and ParseOwnedText frees it on failure.
    return ParseOwnedText(env, reinterpret_cast<char*>(text), static_cast<uint32_t>(size),
                          KamsDescriptorMode::Manifest, err);
}

int KamsDescriptorClose(mxEnv* env, KamsHandle handle)
{
    KamsDescriptor* descriptor = FromHandle(handle);
    if (BadEnv(env) || !descriptor)
        return KAMS_ERR_BAD_ARGUMENT;
    FreeAttributes(env, descriptor->first);
    mxEnv_free(env, descriptor->text);
    // Cleared before the block is given back, so that a freed descriptor does not keep the tag
    // FromHandle looks for.
    descriptor->tag = 0;
    mxEnv_free(env, descriptor);
    return 0;
}

const mxDescriptorAttribute* KamsDescriptorFirst(KamsHandle handle)
{
    KamsDescriptor* descriptor = FromHandle(handle);
    // The list still belongs to the descriptor and ends with it. Null stands for an invalid handle
    // as well as for a descriptor without attributes.
    return descriptor ? descriptor->first : nullptr;
}

const char* KamsDescriptorGetValue(mxEnv* env, KamsHandle handle, int keyId, uint32_t* valueLength, int* err)
{
    KamsDescriptor* descriptor = FromHandle(handle);
    if (BadEnv(env) || !descriptor || !valueLength || keyId < 0) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    // Only names from the table can be fetched by id; others have to go through
    // KamsDescriptorGetValueByKey.
    if (keyId > KAMS_KEY_LAST_KNOWN) {
        SetErr(err, KAMS_ERR_BAD_KEY_ID);
        return nullptr;
    }
    const mxDescriptorAttribute* attribute = FindId(descriptor->first, keyId);
    if (!attribute) {
        SetErr(err, KAMS_ERR_NO_ATTRIBUTE);
        return nullptr;
    }
    *valueLength = attribute->valueLength;
    SetErr(err, 0);
    // Points into the descriptor's text and may be followed by blanks that were trimmed off, so
    // use it only with valueLength. An empty value is a non-null pointer with length 0, unlike a
    // missing attribute, which gives null.
    return attribute->value;
}

const char* KamsDescriptorGetValueByKey(mxEnv* env, KamsHandle handle, const char* key, int keyLength,
                                        uint32_t* valueLength, int* err)
{
    KamsDescriptor* descriptor = FromHandle(handle);
    if (BadEnv(env) || !descriptor || !key || keyLength < 1 || !valueLength) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    const mxDescriptorAttribute* attribute = FindKey(descriptor->first, key, static_cast<uint32_t>(keyLength));
    if (!attribute) {
        SetErr(err, KAMS_ERR_NO_ATTRIBUTE);
        return nullptr;
    }
    *valueLength = attribute->valueLength;
    SetErr(err, 0);
    return attribute->value;
}

KamsHandle KamsDescriptorMerge(mxEnv* env, KamsHandle firstHandle, KamsHandle secondHandle, int* err)
{
    KamsDescriptor* first = FromHandle(firstHandle);
    KamsDescriptor* second = FromHandle(secondHandle);
    if (BadEnv(env) || !first || !second) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return KAMS_INVALID_HANDLE;
    }
    auto* merged = static_cast<KamsDescriptor*>(mxEnv_alloc(env, sizeof(KamsDescriptor)));
    if (!merged) {
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    // Made a complete, empty descriptor before any node is copied, so KamsDescriptorClose can undo
    // a merge that runs out of memory halfway.
    merged->tag = KAMS_DESCRIPTOR_TAG;
    merged->text = nullptr;
    merged->first = nullptr;
    mxDescriptorAttribute* last = nullptr;
    auto append = [&](const mxDescriptorAttribute& from) {
        auto* copy = static_cast<mxDescriptorAttribute*>(mxEnv_alloc(env, sizeof(mxDescriptorAttribute)));
        if (!copy)
            return false;
        *copy = from;
        // The copied link still points into the source list. Left there, closing the merged
        // descriptor would free nodes of the source.
        copy->next = nullptr;
        if (last)
            last->next = copy;
        else
            merged->first = copy;
        // Key and value are copied as pointers only, so both source descriptors must stay open for
        // as long as the merged one is in use.
        last = copy;
        return true;
    };
    bool ok = true;
    // The order comes from the second descriptor, the values from the first wherever both have the
    // key. First A = 1, C = 3 and second A = 2, B = 5 merge to A = 1, B = 5, C = 3.
    for (const mxDescriptorAttribute* a = second->first; a && ok; a = a->next) {
        const mxDescriptorAttribute* over = FindKey(first->first, a->key, a->keyLength);
        ok = append(over ? *over : *a);
    }
    // Adds what only the first has; shared keys were placed by the loop above and would otherwise
    // appear twice.
    for (const mxDescriptorAttribute* a = first->first; a && ok; a = a->next) {
        if (!FindKey(second->first, a->key, a->keyLength))
            ok = append(*a);
    }
    if (!ok) {
        KamsDescriptorClose(env, reinterpret_cast<KamsHandle>(merged));
        SetErr(err, KAMS_ERR_NO_MEMORY);
        return KAMS_INVALID_HANDLE;
    }
    SetErr(err, 0);
    return reinterpret_cast<KamsHandle>(merged);
}

int KamsDescriptorGetVersion(mxEnv* env, KamsHandle handle, uint32_t* major, uint32_t* minor, uint32_t* micro)
{
    KamsDescriptor* descriptor = FromHandle(handle);
    if (BadEnv(env) || !descriptor || !major || !minor || !micro)
        return KAMS_ERR_BAD_ARGUMENT;
    const mxDescriptorAttribute* version = FindId(descriptor->first, KAMS_KEY_VERSION);
    if (!version)
        return KAMS_ERR_NO_ATTRIBUTE;
    // Applies no upper limit of 99 to the parts; that rule is part of KamsDescriptorCheck.
    return KamsParseVersion(version->value, static_cast<int>(version->valueLength), major, minor, micro);
}

const char* KamsDescriptorGetIconPath(mxEnv* env, KamsHandle handle, uint32_t* length, int* err)
{
    const char* value = KamsDescriptorGetValue(env, handle, KAMS_KEY_ICON, length, err);
    // Drops a single leading slash: "/icon.png" with length 9 becomes "icon.png" with length 8. A
    // null length makes the lookup above return null, so it is never read here.
    if (value && *length > 0 && value[0] == '/') {
        ++value;
        --*length;
    }
    return value;
}

// ---- Checks -----------------------------------------------------------------------------

int KamsDescriptorCheck(mxEnv* env, KamsHandle handle, KamsDescriptorMode mode)
{
    KamsDescriptor* descriptor = FromHandle(handle);
    if (BadEnv(env) || !descriptor)
        return KAMS_ERR_BAD_ARGUMENT;
    const bool jad = mode == KamsDescriptorMode::Jad;
    bool name = false, vendor = false, version = false, url = false, size = false;
    // Values are judged in list order and missing attributes only afterwards, so a JAD with a
    // malformed size and no name reports the syntax error. Names outside the cases are accepted
    // with any value.
    for (const mxDescriptorAttribute* a = descriptor->first; a; a = a->next) {
        switch (a->keyId) {
        case KAMS_KEY_NAME:
            name = true;
            if (a->valueLength == 0)
                return KAMS_ERR_SYNTAX;
            break;
        case KAMS_KEY_VENDOR:
            vendor = true;
            if (a->valueLength == 0)
                return KAMS_ERR_SYNTAX;
            break;
        case KAMS_KEY_VERSION:
            version = true;
            if (!ValidVersion(a->value, a->valueLength))
                return KAMS_ERR_SYNTAX;
            break;
        case KAMS_KEY_JAR_URL:
            url = true;
            // The URL and size matter only in a JAD; a manifest may leave them out or carry any
            // value for them.
            if (jad && a->valueLength == 0)
                return KAMS_ERR_SYNTAX;
            break;
        case KAMS_KEY_JAR_SIZE:
            size = true;
            if (jad && !NonNegativeDecimal(a->value, a->valueLength))
                return KAMS_ERR_SYNTAX;
            break;
        case KAMS_KEY_INSTALL_NOTIFY:
        case KAMS_KEY_DELETE_NOTIFY:
            // A length of 256 still passes, 257 does not.
            if (a->valueLength > kMaxNotifyLength)
                return KAMS_ERR_NOTIFY_TOO_LONG;
            break;
        case KAMS_KEY_MIDLET_N:
            if (!ValidMidletEntry(a->value, a->valueLength))
                return KAMS_ERR_SYNTAX;
            break;
        default: break;
        }
    }
    if (!name)
        return KAMS_ERR_NO_NAME;
    if (!vendor)
        return KAMS_ERR_NO_VENDOR;
    if (!version)
        return KAMS_ERR_NO_VERSION;
    if (jad && !url)
        return KAMS_ERR_NO_JAR_URL;
    if (jad && !size)
        return KAMS_ERR_NO_JAR_SIZE;
    return 0;
}

int KamsJadVerify(mxEnv* env, KamsHandle jad)
{
    int result = KamsDescriptorCheck(env, jad, KamsDescriptorMode::Jad);
    if (result != 0)
        return result;
    // Cannot be null here, since the check above has already refused invalid handles.
    const KamsDescriptor* descriptor = FromHandle(jad);
    // Configuration and profile may be missing from a JAD on its own. KamsSuiteVerify requires
    // them once the manifest is there too.
    if (const mxDescriptorAttribute* c = FindId(descriptor->first, KAMS_KEY_CONFIGURATION)) {
        if (!SupportedConfiguration(c->value, c->valueLength))
            return KAMS_ERR_CONFIGURATION;
    }
    if (const mxDescriptorAttribute* p = FindId(descriptor->first, KAMS_KEY_PROFILE)) {
        if (!SupportedProfile(p->value, p->valueLength))
            return KAMS_ERR_PROFILE;
    }
    return 0;
}

int KamsManifestVerify(mxEnv* env, KamsHandle manifest)
{
    return KamsDescriptorCheck(env, manifest, KamsDescriptorMode::Manifest);
}

int KamsSuiteVerify(mxEnv* env, KamsHandle jadHandle, KamsHandle manifestHandle, int trusted)
{
    KamsDescriptor* manifest = FromHandle(manifestHandle);
    // KAMS_INVALID_HANDLE means that there is no JAD and is allowed. Any other handle that is no
    // descriptor, 0 included, is a bad argument.
    KamsDescriptor* jad = jadHandle == KAMS_INVALID_HANDLE ? nullptr : FromHandle(jadHandle);
    if (BadEnv(env) || !manifest || (jadHandle != KAMS_INVALID_HANDLE && !jad))
        return KAMS_ERR_BAD_ARGUMENT;
    if (trusted == 1) {
        if (!jad)
            return KAMS_ERR_BAD_ARGUMENT;
        // For a trusted suite each attribute present in both must be the same; one that only the
        // JAD or only the manifest has is no mismatch.
        for (const mxDescriptorAttribute* a = jad->first; a; a = a->next) {
            const mxDescriptorAttribute* m = FindKey(manifest->first, a->key, a->keyLength);
            if (m && !SameValue(a, m))
                return KAMS_ERR_TRUSTED_MISMATCH;
        }
    } else if (jad) {
        const struct {
            int32_t id;
            int error;
        } agreed[] = {{KAMS_KEY_NAME, KAMS_ERR_NAME_MISMATCH},
                      {KAMS_KEY_VENDOR, KAMS_ERR_VENDOR_MISMATCH},
                      {KAMS_KEY_VERSION, KAMS_ERR_VERSION_MISMATCH}};
        // Otherwise just these three must agree, and one missing from either side counts as a
        // mismatch. Without a JAD there is nothing to compare.
        for (const auto& key : agreed) {
            const mxDescriptorAttribute* j = FindId(jad->first, key.id);
            const mxDescriptorAttribute* m = FindId(manifest->first, key.id);
            if (!j || !m || !SameValue(j, m))
                return key.error;
        }
    }
    // Searched by name because the id is shared by all numbered entries, so an id lookup could
    // return MIDlet-2.
    if (!FindKey(manifest->first, "MIDlet-1", 8) && !(jad && FindKey(jad->first, "MIDlet-1", 8)))
        return KAMS_ERR_NO_MIDLET_1;

    // The JAD's attribute takes precedence, and the manifest is asked only when the JAD has none.
    // An empty one in the JAD is an error and does not fall back to the manifest. The profile
    // below follows the same rule.
    const mxDescriptorAttribute* configuration = jad ? FindId(jad->first, KAMS_KEY_CONFIGURATION) : nullptr;
    if (!configuration)
        configuration = FindId(manifest->first, KAMS_KEY_CONFIGURATION);
    if (!configuration)
        return KAMS_ERR_NO_CONFIGURATION;
    if (configuration->valueLength == 0)
        return KAMS_ERR_SYNTAX;
    if (!SupportedConfiguration(configuration->value, configuration->valueLength))
        return KAMS_ERR_CONFIGURATION;

    const mxDescriptorAttribute* profile = jad ? FindId(jad->first, KAMS_KEY_PROFILE) : nullptr;
    if (!profile)
        profile = FindId(manifest->first, KAMS_KEY_PROFILE);
    if (!profile)
        return KAMS_ERR_NO_PROFILE;
    if (profile->valueLength == 0)
        return KAMS_ERR_SYNTAX;
    if (!SupportedProfile(profile->value, profile->valueLength))
        return KAMS_ERR_PROFILE;
    return 0;
}

// ---- Text functions ---------------------------------------------------------------------

int KamsStringToInt(const char* text, int length, int* err)
{
    // Failures return INT_MAX or INT_MIN, which are also valid results, so callers have to look at
    // err. Success sets it to 0, which lets ClassifyKey reuse one variable for several calls.
    if (!text || length < 1) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return INT_MAX;
    }
    int i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == length) {
        SetErr(err, KAMS_ERR_SYNTAX);
        return INT_MAX;
    }
    int64_t value = 0;
    bool overflow = false;
    for (; i < length; ++i) {
        if (!IsDigit(text[i])) {
            SetErr(err, KAMS_ERR_SYNTAX);
            return INT_MAX;
        }
        if (!overflow) {
            value = value * 10 + (text[i] - '0');
            // The limit is one above INT_MAX so that -2147483648 can be read; the same digits
            // without the minus are caught by the range test after the loop. Digits are no longer
            // added once over the limit, so the 64-bit value cannot overflow, but the loop goes on
            // and a later non-digit still gives a syntax error.
            overflow = value > static_cast<int64_t>(INT_MAX) + 1;
        }
    }
    if (negative)
        value = -value;
    if (overflow || value > INT_MAX || value < INT_MIN) {
        SetErr(err, KAMS_ERR_RANGE);
        return negative ? INT_MIN : INT_MAX;
    }
    SetErr(err, 0);
    return static_cast<int>(value);
}

const char* KamsTrimBlanks(const char* text, int length, uint32_t* outLength, int* err)
{
    if (!text || length < 0 || !outLength) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    int start = 0;
    while (start < length && IsBlank(text[start]))
        ++start;
    int end = length;
    // Stopping at start keeps the length from going negative. A text of two blanks gives length 0
    // and a pointer to its end.
    while (end > start && IsBlank(text[end - 1]))
        --end;
    *outLength = static_cast<uint32_t>(end - start);
    SetErr(err, 0);
    return text + start;
}

const char* KamsGetListElement(const char* text, int length, int index, uint32_t* outLength, int* err)
{
    if (!text || length < 0 || index < 0 || !outLength) {
        SetErr(err, KAMS_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    int start = 0;
    // For "a, b ,c" and index 1, start moves to 2, the next comma is at 5, and " b " is trimmed to
    // "b".
    for (int k = 0; k < index; ++k) {
        int comma = KamsFindBytes(text, start, length, ",", 1);
        if (comma < 0) {
            SetErr(err, KAMS_ERR_NO_ELEMENT);
            return nullptr;
        }
        start = comma + 1;
    }
    int end = start <= length ? KamsFindBytes(text, start, length, ",", 1) : -1;
    // The last element has no comma after it and runs to the end. After a trailing comma start
    // equals length, and the element is empty.
    if (end < 0)
        end = length;
    return KamsTrimBlanks(text + start, end - start, outLength, err);
}

int KamsGetListCount(const char* text, int length)
{
    if (!text || length < 0)
        return KAMS_ERR_BAD_ARGUMENT;
    // One more than the number of commas, so an empty text counts as one element, the empty one
    // that KamsGetListElement returns for index 0.
    int count = 1;
    for (int i = 0; i < length; ++i)
        count += text[i] == ',';
    return count;
}

int KamsFindBytes(const char* text, int from, int length, const char* pattern, int patternLength)
{
    if (!text || !pattern || from < 0 || length < 0 || from > length || patternLength < 1)
        return KAMS_ERR_BAD_ARGUMENT;
    // length is the end of the whole text, not a count from the starting position, and the result
    // is counted from the beginning of text as well. Callers tell "not found" by its negative
    // value.
    for (int i = from; i + patternLength <= length; ++i) {
        if (std::memcmp(text + i, pattern, static_cast<size_t>(patternLength)) == 0)
            return i;
    }
    return KAMS_ERR_NO_ELEMENT;
}

int KamsParseVersion(const char* text, int length, uint32_t* major, uint32_t* minor, uint32_t* micro)
{
    if (!text || length < 0 || !major || !minor || !micro)
        return KAMS_ERR_BAD_ARGUMENT;
    int firstDot = KamsFindBytes(text, 0, length, ".", 1);
    if (firstDot < 0)
        return KAMS_ERR_NO_ELEMENT;
    int secondDot = KamsFindBytes(text, firstDot + 1, length, ".", 1);
    // In "1.2.3" the dots are at 1 and 3, so the minor part has length 3 - 1 - 1 = 1. In "1.2" it
    // runs to the end of the text.
    int minorEnd = secondDot >= 0 ? secondDot : length;
    int err = 0;
    int a = KamsStringToInt(text, firstDot, &err);
    if (err != 0)
        return err;
    int b = KamsStringToInt(text + firstDot + 1, minorEnd - firstDot - 1, &err);
    if (err != 0)
        return err;
    // A missing third part counts as 0. A third dot would end up in this part and fail as a
    // non-digit. The three outputs are written only after all parts have been read, so an error
    // leaves them unchanged.
    int c = 0;
    if (secondDot >= 0) {
        c = KamsStringToInt(text + secondDot + 1, length - secondDot - 1, &err);
        if (err != 0)
            return err;
    }
    *major = static_cast<uint32_t>(a);
    *minor = static_cast<uint32_t>(b);
    *micro = static_cast<uint32_t>(c);
    return 0;
}

// The store, its folders and messages over sim/msgstore. A message object
// holds a copy of the message as it was opened; a folder object only its
// name, so deletions act on the store as it is then.
#include <com_object.h>

#include "core/trace.h"
#include "core/utf.h"
#include "mapi/msgstore_control.h"
#include "msgstore/msgstore.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::mapi {

namespace {

// FILETIME counts 100 ns ticks from 1601; this is its value at the start of 1970, added to turn a
// time counted from 1970 into a FILETIME.
constexpr int64_t kFileTimeAt1970 = 116444736000000000LL;

// IUnknown, IMAPIProp and the object's own interface.
template <class Interface, const IID& Own>
class Object : public ComObject<Interface> {
protected:
    Object() { this->AnswerNullOutPointerWith(E_INVALIDARG); }

private:
    // Both ids get the same pointer, because the object's own interface extends IMAPIProp. Null
    // means that this class does not offer the interface.
    IUnknown* Find(REFIID riid) override
    {
        return riid == IID_IMAPIProp || riid == Own ? static_cast<Interface*>(this) : nullptr;
    }
};

// Lays values out in one block: the array, then the texts.
HRESULT PackProps(const std::vector<SPropValue>& values, const std::vector<std::u16string>& wide,
                  const std::vector<std::string>& narrow, ULONG* count, LPSPropValue* props)
{
    // A single block lets the caller free the array and its texts with one MAPIFreeBuffer. The
    // lists must hold one wide text per PT_UNICODE value and one narrow text per PT_STRING8 value,
    // in the order of the values, since texts are matched by position. A wide "Hi" adds 3 *
    // sizeof(WCHAR) bytes, terminator included.
    size_t bytes = values.size() * sizeof(SPropValue);
    for (const auto& w : wide)
        bytes += (w.size() + 1) * sizeof(WCHAR);
    for (const auto& n : narrow)
        bytes += n.size() + 1;
    void* block = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(bytes), &block) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    auto* out = static_cast<SPropValue*>(block);
    std::memcpy(out, values.data(), values.size() * sizeof(SPropValue));
    auto* cursor = reinterpret_cast<char*>(out + values.size());
    // Two indexes, because the texts come from two lists: for a wide, a narrow and another wide
    // value, w ends at 2 and n at 1.
    size_t w = 0, n = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // The pointers can be set only now, when the final place of the text is known. Values of
        // other types are complete after the array copy.
        if (PROP_TYPE(out[i].ulPropTag) == PT_UNICODE) {
            std::memcpy(cursor, wide[w].c_str(), (wide[w].size() + 1) * sizeof(WCHAR));
            out[i].Value.lpszW = reinterpret_cast<LPWSTR>(cursor);
            cursor += (wide[w++].size() + 1) * sizeof(WCHAR);
        } else if (PROP_TYPE(out[i].ulPropTag) == PT_STRING8) {
            std::memcpy(cursor, narrow[n].c_str(), narrow[n].size() + 1);
            out[i].Value.lpszA = cursor;
            cursor += narrow[n++].size() + 1;
        }
    }
    *count = static_cast<ULONG>(values.size());
    *props = out;
    return S_OK;
}

class Message final : public Object<IMessage, IID_IMessage> {
public:
    explicit Message(sim::msgstore::Message message) : message_(std::move(message)) {}

    // Builds the values without text pointers, collects their texts beside them and lets PackProps
    // join both. On an early failure the caller sees a zero count and a null array, as both are
    // cleared before the flags are checked.
    HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                                       LPSPropValue* props) override
    {
        if (!count || !props)
            return MAPI_E_INVALID_PARAMETER;
        *count = 0;
        *props = nullptr;
        if (flags & ~MAPI_UNICODE)
            return MAPI_E_UNKNOWN_FLAGS;
        // Comes after the argument checks because asking uses up one count of an injected failure;
        // a malformed call leaves the counter alone.
        if (StoreCallFails("GetProps"))
            return MAPI_E_CALL_FAILED;
        static const ULONG kAll[] = {PR_MESSAGE_DELIVERY_TIME, PR_SENDER_EMAIL_ADDRESS, PR_SUBJECT};
        // A null tag array asks for the three properties this object can answer, while an array
        // with no tags yields an empty result.
        std::vector<ULONG> asked = tags ? std::vector<ULONG>(tags->aulPropTag, tags->aulPropTag + tags->cValues)
                                        : std::vector<ULONG>(std::begin(kAll), std::end(kAll));
        const bool unicode = (flags & MAPI_UNICODE) != 0;
        std::vector<SPropValue> values;
        std::vector<std::u16string> wide;
        std::vector<std::string> narrow;
        bool missing = false;
        // Each tag asked for yields one value at the same position, even when it cannot be
        // answered, so the caller can index the result by its own tag order.
        for (ULONG tag : asked) {
            SPropValue v{};
            v.ulPropTag = tag;
            const ULONG type = PROP_TYPE(tag);
            const bool textType = type == PT_UNICODE || type == PT_STRING8 || type == PT_UNSPECIFIED;
            const std::u16string* text = nullptr;
            std::u16string sender;
            // Compares ids rather than whole tags, so that PT_UNSPECIFIED matches too. A known id
            // with an unsuitable type falls through to the error value.
            if (PROP_ID(tag) == PROP_ID(PR_MESSAGE_DELIVERY_TIME) &&
                (type == PT_SYSTIME || type == PT_UNSPECIFIED)) {
                // The factor turns milliseconds into 100 ns ticks: a deliveryTime of 1000 becomes
                // 10000000 ticks after 1970, that is 116444736010000000.
                const int64_t ticks = message_.deliveryTime * 10000 + kFileTimeAt1970;
                v.ulPropTag = PR_MESSAGE_DELIVERY_TIME;
                v.Value.ft.dwLowDateTime = static_cast<DWORD>(ticks);
                v.Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
            } else if (PROP_ID(tag) == PROP_ID(PR_SENDER_EMAIL_ADDRESS) && textType) {
                // The converted text lives in a variable outside this branch because text points
                // to it until it is copied below.
                sender = core::FromUtf8(message_.sender);
                text = &sender;
            } else if (PROP_ID(tag) == PROP_ID(PR_SUBJECT) && textType) {
                // The subject is answered with the message's body.
                text = &message_.body;
            } else {
                // The error takes the value's place: the tag keeps its id but gets type PT_ERROR,
                // and the call still succeeds with a warning.
                v.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
                v.Value.err = MAPI_E_NOT_FOUND;
                missing = true;
            }
            if (text) {
                // MAPI_UNICODE decides only for PT_UNSPECIFIED; an explicit PT_STRING8 stays
                // narrow, as UTF-8, even with the flag set. The tag is rewritten to the type
                // chosen, which PackProps relies on to pick the list.
                const bool asWide = type == PT_UNICODE || (type == PT_UNSPECIFIED && unicode);
                v.ulPropTag = PROP_TAG(asWide ? PT_UNICODE : PT_STRING8, PROP_ID(tag));
                if (asWide)
                    wide.push_back(*text);
                else
                    narrow.push_back(core::ToUtf8(*text));
            }
            values.push_back(v);
        }
        HRESULT hr = PackProps(values, wide, narrow, count, props);
        if (FAILED(hr))
            return hr;
        return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
    }

private:
    sim::msgstore::Message message_;
};

class Folder final : public Object<IMAPIFolder, IID_IMAPIFolder> {
public:
    explicit Folder(std::string name) : name_(std::move(name)) {}

    HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray, ULONG, ULONG* count, LPSPropValue* props) override
    {
        core::TraceUnsupported("IMAPIFolder::GetProps", name_.c_str());
        return MAPI_E_NO_SUPPORT;
    }

    // Works through the list entry by entry and skips those it cannot delete, so one bad id does
    // not stop the rest. With three entries and two deletions the answer is
    // MAPI_W_PARTIAL_COMPLETION; with none deleted, MAPI_E_NOT_FOUND.
    HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST list, ULONG, IMAPIProgress* progress, ULONG flags) override
    {
        // An empty list may come without an array; it then ends in S_OK, as zero deletions equal
        // zero entries.
        if (!list || (list->cValues && !list->lpbin))
            return MAPI_E_INVALID_PARAMETER;
        if (flags)
            return MAPI_E_UNKNOWN_FLAGS;
        if (StoreCallFails("DeleteMessages"))
            return MAPI_E_CALL_FAILED;
        ULONG deleted = 0;
        for (ULONG i = 0; i < list->cValues; ++i) {
            uint32_t id = 0;
            if (!ParseMessageId(list->lpbin[i].cb, list->lpbin[i].lpb, &id))
                continue;
            // A message that lies in another folder is left alone, even though its id is valid.
            std::optional<sim::msgstore::Message> m = sim::msgstore::Get(id);
            if (!m || m->folder != name_ || !sim::msgstore::Remove(id))
                continue;
            // Recorded only after the removal succeeded, so the log holds no failed attempts.
            RecordDeletion(id, name_);
            ++deleted;
        }
        if (deleted == list->cValues)
            return S_OK;
        return deleted ? MAPI_W_PARTIAL_COMPLETION : MAPI_E_NOT_FOUND;
    }

    // Reads the layout MessageEntryId writes: four bytes not examined here, 'M', then the id with
    // its low byte first. The bytes 02 01 00 00 give 258. The length is tested before the marker
    // is read.
    static bool ParseMessageId(ULONG cb, const BYTE* id, uint32_t* out)
    {
        if (!id || cb != 9 || id[4] != 'M')
            return false;
        *out = static_cast<uint32_t>(id[5]) | static_cast<uint32_t>(id[6]) << 8 |
               static_cast<uint32_t>(id[7]) << 16 | static_cast<uint32_t>(id[8]) << 24;
        return true;
    }

private:
    std::string name_;
};

class Store final : public Object<IMsgStore, IID_IMsgStore> {
public:
    HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray, ULONG, ULONG* count, LPSPropValue* props) override
    {
        core::TraceUnsupported("IMsgStore::GetProps", "store properties");
        return MAPI_E_NO_SUPPORT;
    }

    HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID entry, LPCIID iface, ULONG flags, ULONG* type,
                                        LPUNKNOWN* out) override
    {
        if (!out || !type)
            return MAPI_E_INVALID_PARAMETER;
        *out = nullptr;
        *type = 0;
        // The marker at index 4 is read below, so at least five bytes are needed.
        if (!entry || cb < 5)
            return MAPI_E_INVALID_ENTRYID;
        if (StoreCallFails("OpenEntry"))
            return MAPI_E_CALL_FAILED;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(entry);
        IUnknown* object = nullptr;
        uint32_t id = 0;
        if (Folder::ParseMessageId(cb, bytes, &id)) {
            std::optional<sim::msgstore::Message> m = sim::msgstore::Get(id);
            if (!m)
                return MAPI_E_NOT_FOUND;
            object = new Message(std::move(*m));
            *type = MAPI_MESSAGE;
        } else if (bytes[4] == 'F' && cb > 5) {
            // The name is the rest of the entry id, without a terminator, hence the explicit
            // length. No check is made that the store has such a folder.
            object = new Folder(std::string(reinterpret_cast<const char*>(bytes) + 5, cb - 5));
            *type = MAPI_FOLDER;
        } else {
            return MAPI_E_INVALID_ENTRYID;
        }
        // Without an interface id the caller takes over the reference the object was created with.
        if (!iface) {
            *out = object;
            return S_OK;
        }
        HRESULT hr = object->QueryInterface(*iface, reinterpret_cast<void**>(out));
        // Drops the creation reference: after a successful query the caller's own remains, after a
        // failed one the object goes away here.
        object->Release();
        if (FAILED(hr))
            *type = 0;
        return FAILED(hr) ? MAPI_E_INTERFACE_NOT_SUPPORTED : S_OK;
    }
};

}  // namespace

IMsgStore* OpenDeviceStore()
{
    return new Store;
}

}  // namespace platform::mapi

// A request for zero bytes still allocates one, so that a null result can only mean a lack of
// memory.
SCODE WINAPI MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer)
{
    if (!lppBuffer)
        return MAPI_E_INVALID_PARAMETER;
    *lppBuffer = std::malloc(cbSize ? cbSize : 1);
    return *lppBuffer ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

ULONG WINAPI MAPIFreeBuffer(LPVOID lpBuffer)
{
    std::free(lpBuffer);
    return 0;
}

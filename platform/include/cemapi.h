// The messaging store: the device's message folders (the inbox of SMS), as
// rule clients see them.
//
// A rule client is an in-process COM server listed under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Inbox\Svc\SMS\Rules (a value named by
// its class id text, REG_DWORD 1). The store creates each one with
// CoCreateInstance, calls IMailRuleClient::Initialize once, and for every SMS
// the radio delivers into the inbox calls IMailRuleClient::ProcessMessage on
// the store's own thread, one message at a time, in the order of the Rules
// values, until a client answers MRC_HANDLED_DONTCONTINUE.
//
// The store's objects offer what rule clients use: IMsgStore::OpenEntry
// (messages and folders by entry id), IMessage::GetProps (delivery time,
// sender, text) and IMAPIFolder::DeleteMessages. The other methods of these
// interfaces are not provided, so the interfaces declare only these.
// GetProps answers one block from MAPIAllocateBuffer that MAPIFreeBuffer
// frees whole.
#pragma once

#include <objbase.h>

typedef LONG SCODE;
typedef const IID* LPCIID;

// Entry ids: four flag bytes, then bytes only the store reads.
typedef struct {
    BYTE abFlags[4];
    BYTE ab[1];
} ENTRYID, *LPENTRYID;

typedef struct _SBinary {
    ULONG cb;
    LPBYTE lpb;
} SBinary, *LPSBinary;

typedef struct _SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
} SBinaryArray;
typedef SBinaryArray ENTRYLIST, *LPENTRYLIST;

// Property tags: the type in the low word, the id in the high word.
#define PROP_TYPE(ulPropTag) ((ULONG)(ulPropTag)&0xFFFFu)
#define PROP_ID(ulPropTag) ((ULONG)(ulPropTag) >> 16)
#define PROP_TAG(ulPropType, ulPropID) ((((ULONG)(ulPropID)) << 16) | ((ULONG)(ulPropType)))
#define PT_UNSPECIFIED 0x0000
#define PT_LONG 0x0003
#define PT_ERROR 0x000A
#define PT_STRING8 0x001E
#define PT_UNICODE 0x001F
#define PT_SYSTIME 0x0040
#define PT_BINARY 0x0102

#define PR_MESSAGE_DELIVERY_TIME PROP_TAG(PT_SYSTIME, 0x0E06)
#define PR_SENDER_EMAIL_ADDRESS PROP_TAG(PT_UNICODE, 0x0C1F)
#define PR_SUBJECT PROP_TAG(PT_UNICODE, 0x0037)

typedef struct _SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
} SPropTagArray, *LPSPropTagArray;
#define SizedSPropTagArray(_ctag, _name) \
    struct _SPropTagArray_##_name {      \
        ULONG cValues;                   \
        ULONG aulPropTag[_ctag];         \
    } _name

union _PV {
    short i;
    LONG l;
    ULONG ul;
    double dbl;
    unsigned short b;
    FILETIME ft;
    LPSTR lpszA;
    SBinary bin;
    LPWSTR lpszW;
    LPGUID lpguid;
    LARGE_INTEGER li;
    SCODE err;
    LONG x;
};

typedef struct _SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    union _PV Value;
} SPropValue, *LPSPropValue;

// Flags.
#define MAPI_UNICODE ((ULONG)0x80000000)

// Object types OpenEntry answers.
#define MAPI_STORE ((ULONG)0x00000001)
#define MAPI_FOLDER ((ULONG)0x00000003)
#define MAPI_MESSAGE ((ULONG)0x00000005)

// Results.
#define MAPI_E_CALL_FAILED E_FAIL
#define MAPI_E_NOT_ENOUGH_MEMORY E_OUTOFMEMORY
#define MAPI_E_INVALID_PARAMETER E_INVALIDARG
#define MAPI_E_INTERFACE_NOT_SUPPORTED E_NOINTERFACE
#define MAPI_E_NO_SUPPORT ((HRESULT)0x80040102L)
#define MAPI_E_UNKNOWN_FLAGS ((HRESULT)0x80040106L)
#define MAPI_E_INVALID_ENTRYID ((HRESULT)0x80040107L)
#define MAPI_E_NOT_FOUND ((HRESULT)0x8004010FL)
#define MAPI_W_ERRORS_RETURNED ((HRESULT)0x00040380L)
#define MAPI_W_PARTIAL_COMPLETION ((HRESULT)0x00040680L)

// Event types a rule client reports.
#define fnevNewMail ((ULONG)0x00000002)
#define fnevObjectCreated ((ULONG)0x00000004)
#define fnevObjectDeleted ((ULONG)0x00000008)
#define fnevObjectModified ((ULONG)0x00000010)
#define fnevObjectMoved ((ULONG)0x00000020)

// {00020303-0000-0000-C000-000000000046}
inline constexpr IID IID_IMAPIProp = {0x00020303, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020306-0000-0000-C000-000000000046}
inline constexpr IID IID_IMsgStore = {0x00020306, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020307-0000-0000-C000-000000000046}
inline constexpr IID IID_IMessage = {0x00020307, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0002030C-0000-0000-C000-000000000046}
inline constexpr IID IID_IMAPIFolder = {
    0x0002030C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {96D2552D-B83B-4B48-8E89-DCC26512DBA4}
inline constexpr IID IID_IMailRuleClient = {
    0x96D2552D, 0xB83B, 0x4B48, {0x8E, 0x89, 0xDC, 0xC2, 0x65, 0x12, 0xDB, 0xA4}};

struct IMAPIProgress;

struct IMAPIProp : public IUnknown {
    // The values of the tags asked (null: every property), in one block for
    // MAPIFreeBuffer. A property the object lacks comes back as PT_ERROR
    // with MAPI_E_NOT_FOUND, and the result is MAPI_W_ERRORS_RETURNED.
    // Text comes as PT_UNICODE with MAPI_UNICODE (or when asked so), else
    // as PT_STRING8 in UTF-8.
    virtual HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                                               LPSPropValue* lppPropArray) = 0;
};
typedef IMAPIProp* LPMAPIPROP;

struct IMessage : public IMAPIProp {};
typedef IMessage* LPMESSAGE;

struct IMAPIFolder : public IMAPIProp {
    // Deletes the listed messages of this folder: S_OK when all went,
    // MAPI_W_PARTIAL_COMPLETION when some were not in it, MAPI_E_NOT_FOUND
    // when none was.
    virtual HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST lpMsgList, ULONG ulUIParam,
                                                     IMAPIProgress* lpProgress, ULONG ulFlags) = 0;
};
typedef IMAPIFolder* LPMAPIFOLDER;

struct IMsgStore : public IMAPIProp {
    // Opens a message or folder by entry id; lpInterface null gives the
    // object's own interface (IMessage, IMAPIFolder).
    virtual HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                                                ULONG ulFlags, ULONG* lpulObjType, LPUNKNOWN* lppUnk) = 0;
};
typedef IMsgStore* LPMDB;

// What a rule client asks of the store, and what it did with a message.
typedef enum _MRCACCESS {
    MRC_ACCESS_NONE = 0,
    MRC_ACCESS_READ = 1,
    MRC_ACCESS_WRITE = 2,
} MRCACCESS;

typedef enum _MRCHANDLED {
    MRC_NOT_HANDLED = 0,
    MRC_HANDLED_CONTINUE = 1,
    MRC_HANDLED_DONTCONTINUE = 2,
} MRCHANDLED;

struct IMailRuleClient : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Initialize(IMsgStore* pMsgStore, MRCACCESS* pmaDesired) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessMessage(IMsgStore* pMsgStore, ULONG cbMsg, LPENTRYID lpMsg,
                                                     ULONG cbDestFolder, LPENTRYID lpDestFolder,
                                                     ULONG* pulEventType, MRCHANDLED* pHandled) = 0;
};

SCODE WINAPI MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
ULONG WINAPI MAPIFreeBuffer(LPVOID lpBuffer);

// The radio interface layer ("ril.dll"): SMS messages sent and received
// through the radio. Programs load the library and bind its functions by
// name (the PFN_ types below).
#pragma once

#include <winbase.h>
#include <windef.h>

typedef HANDLE HRIL;

// Result codes of a command result callback.
#define RIL_RESULT_OK 0x00000001
#define RIL_RESULT_ERROR 0x00000003

// Notification classes and codes.
#define RIL_NCLASS_MESSAGE 0x00020000
#define RIL_NOTIFY_MESSAGE 0x00020001

// Error codes.
#define RIL_E_OPNOTALLOWED ((HRESULT)0x81000704)
#define RIL_E_NETWKOUTOFORDER ((HRESULT)0x81000447)
#define RIL_E_NETWKTEMPFAILURE ((HRESULT)0x81000448)

// Message types.
#define RIL_MSGTYPE_IN_DELIVER 0x00010001
#define RIL_MSGTYPE_OUT_SUBMIT 0x00020001

// Message flags.
#define RIL_MSGFLAG_HEADER 0x00000004

// Address types and numbering plans.
#define RIL_ADDRTYPE_UNKNOWN 0x00000000
#define RIL_ADDRTYPE_INTERNATIONAL 0x00000001
#define RIL_ADDRTYPE_NATIONAL 0x00000002
#define RIL_NUMPLAN_TELEPHONE 0x00000001

// Data coding alphabets.
#define RIL_DCSALPHABET_DEFAULT 0x00000001
#define RIL_DCSALPHABET_8BIT 0x00000002
#define RIL_DCSALPHABET_UCS2 0x00000003

// RIL_SendMsg options.
#define RIL_SENDOPT_PERSISTLINK 0x00000001

#define MAXLENGTH_ADDRESS 256
#define MAXLENGTH_HDR 256
#define MAXLENGTH_MSG 256

typedef struct rilmsgaddress_tag {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwType;
    DWORD dwNumPlan;
    WCHAR wszAddress[MAXLENGTH_ADDRESS];
} RILADDRESS, *LPRILADDRESS;
DEVICE_LAYOUT_ASSERT(sizeof(RILADDRESS) == 528);

typedef struct rilmsgdcs_tag {
    DWORD cbSize;
    DWORD dwParams;
    DWORD dwType;
    DWORD dwFlags;
    DWORD dwMsgClass;
    DWORD dwAlphabet;
    DWORD dwIndication;
    DWORD dwLanguage;
} RILMSGDCS, *LPRILMSGDCS;
DEVICE_LAYOUT_ASSERT(sizeof(RILMSGDCS) == 32);

// The message forms share the rest of the record.
typedef struct rilmsgindeliver_tag {
    RILADDRESS raOrigAddress;
    DWORD dwProtocolID;
    RILMSGDCS rmdDataCoding;
    SYSTEMTIME stSCReceiveTime;
    DWORD cbHdrLength;
    DWORD cchMsgLength;
    BYTE rgbHdr[MAXLENGTH_HDR];
    BYTE rgbMsg[MAXLENGTH_MSG];
} RILMSGINDELIVER;
DEVICE_LAYOUT_ASSERT(sizeof(RILMSGINDELIVER) == 1100);

typedef struct rilmsgoutsubmit_tag {
    RILADDRESS raDestAddress;
    DWORD dwProtocolID;
    RILMSGDCS rmdDataCoding;
    DWORD dwVPFormat;
    SYSTEMTIME stVP;
    DWORD cbHdrLength;
    DWORD cchMsgLength;
    BYTE rgbHdr[MAXLENGTH_HDR];
    BYTE rgbMsg[MAXLENGTH_MSG];
} RILMSGOUTSUBMIT;
DEVICE_LAYOUT_ASSERT(sizeof(RILMSGOUTSUBMIT) == 1104);

// cchMsgLength counts septets for the default alphabet, characters for
// UCS-2 (two bytes each) and bytes for 8-bit data.
typedef struct rilmessage_tag {
    DWORD cbSize;
    DWORD dwParams;
    RILADDRESS raSvcCtrAddress;
    DWORD dwType;
    DWORD dwFlags;
    union {
        RILMSGINDELIVER msgInDeliver;
        RILMSGOUTSUBMIT msgOutSubmit;
        BYTE rgbForm[2212];
    };
} RILMESSAGE, *LPRILMESSAGE;
DEVICE_LAYOUT_ASSERT(sizeof(RILMESSAGE) == 2756);

// Called on the layer's own thread, one call at a time.
typedef void(CALLBACK* RILRESULTCALLBACK)(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData,
                                          DWORD dwParam);
typedef void(CALLBACK* RILNOTIFYCALLBACK)(DWORD dwCode, const void* lpData, DWORD cbData, DWORD dwParam);

// dwIndex 1-15; the radio may refuse an index (RIL_E_OPNOTALLOWED).
typedef HRESULT(WINAPI* PFN_RIL_INITIALIZE)(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                                            DWORD dwNotificationClasses, DWORD dwParam, HRIL* lphRil);
// A command id (positive), or an error; the result arrives through the
// result callback with that id, possibly before the call has returned.
typedef HRESULT(WINAPI* PFN_RIL_SENDMSG)(HRIL hRil, const RILMESSAGE* lpMessage, DWORD dwOptions);
typedef HRESULT(WINAPI* PFN_RIL_DEINITIALIZE)(HRIL hRil);
// The message notifications that the layer has taken from the radio (their
// SMS may be in the inbox already) and whose notify callback has not yet
// returned. Not every layer has it: bind it by name and do without it when
// it is missing.
typedef HRESULT(WINAPI* PFN_RIL_GETQUEUEDNOTIFICATIONS)(HRIL hRil, DWORD* lpdwCount);

// The SMS API ("sms.dll"): text messages sent through a message protocol.
// Programs load the library and bind its functions by name.
#pragma once

#include <winbase.h>
#include <windef.h>

typedef DWORD SMS_HANDLE;
typedef DWORD SMS_MESSAGE_ID;

#define SMS_MSGTYPE_TEXT u"Microsoft Text SMS Protocol"
#define SMS_MODE_RECEIVE 1
#define SMS_MODE_SEND 2

#define SMS_MAX_ADDRESS_LENGTH 256

typedef enum sms_address_type {
    SMSAT_UNKNOWN = 0,
    SMSAT_INTERNATIONAL = 1,
    SMSAT_NATIONAL = 2,
} SMS_ADDRESS_TYPE;

typedef enum sms_data_encoding {
    SMSDE_OPTIMAL = 0,
    SMSDE_GSM = 1,
    SMSDE_UCS2 = 2,
} SMS_DATA_ENCODING;

typedef struct sms_address_tag {
    SMS_ADDRESS_TYPE smsatAddressType;
    WCHAR ptsAddress[SMS_MAX_ADDRESS_LENGTH];
} SMS_ADDRESS, *LPSMS_ADDRESS;
static_assert(sizeof(SMS_ADDRESS) == 516);

#define SMS_DATAGRAM_SIZE 140

// Provider data of the text protocol: the user-data header elements
// (without their length byte) go into rgbHeaderData.
typedef struct text_provider_specific_data_tag {
    DWORD dwMessageOptions;
    DWORD psMessageClass;
    DWORD psReplaceOption;
    DWORD dwHeaderDataSize;
    BYTE rgbHeaderData[SMS_DATAGRAM_SIZE];
    BOOL fMessageContainsEMSHeaders;
    DWORD dwProtocolID;
    BYTE rgbReserved[524];
} TEXT_PROVIDER_SPECIFIC_DATA;
DEVICE_LAYOUT_ASSERT(sizeof(TEXT_PROVIDER_SPECIFIC_DATA) == 688);

#define SMS_E_INVALIDPROTOCOL ((HRESULT)0x82000008)
#define SMS_E_INVALIDDATA ((HRESULT)0x82000003)

typedef HRESULT(WINAPI* PFN_SMSOPEN)(LPCWSTR ptsMessageProtocol, DWORD dwMessageModes, SMS_HANDLE* psmshHandle,
                                     HANDLE* phMessageAvailableEvent);
// pbData: the text as UTF-16 units (dwDataSize bytes), sent in the given
// encoding.
typedef HRESULT(WINAPI* PFN_SMSSENDMESSAGE)(SMS_HANDLE smshHandle, const SMS_ADDRESS* psmsaSMSCAddress,
                                            const SMS_ADDRESS* psmsaDestinationAddress,
                                            const SYSTEMTIME* pstValidityPeriod, const BYTE* pbData,
                                            DWORD dwDataSize, const BYTE* pbProviderSpecificData,
                                            DWORD dwProviderSpecificDataSize, SMS_DATA_ENCODING smsdeDataEncoding,
                                            DWORD dwOptions, SMS_MESSAGE_ID* psmsmidMessageID);
typedef HRESULT(WINAPI* PFN_SMSCLOSE)(SMS_HANDLE smshHandle);

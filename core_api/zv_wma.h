// The porting layer's SMS service for the wireless messaging API: SMS
// connections, sending, segment counts and received messages. Receiving goes
// through the push daemon: a server connection makes the VM window the
// port's listener, the daemon posts "MoltraDaemon/MsgNotify" when a message
// arrives, and the message is then fetched from it. Called on the VM
// execution thread; later results arrive as messaging events
// (KMWmaEventPost): 1 sent, 3 arrived, 4 sending failed.
#pragma once

#include <windows.h>

#include <cstdint>

enum {
    ZV_WMA_OK = 0,
    ZV_WMA_ERROR_NOT_PERMITTED = -1,
    ZV_WMA_ERROR_CONNECTION_CANT_CREATE = -2,
    ZV_WMA_ERROR_IO_ERROR = -4,
    ZV_WMA_ERROR_TOO_MANY_SEGMENTS = -5,
    ZV_WMA_ERROR_NO_DATA_RECEIVED = -6,
};

enum { ZV_WMA_KIND_TEXT = 1, ZV_WMA_KIND_BINARY = 2 };
enum { KM_WMA_EVENT_SENT = 1, KM_WMA_EVENT_ARRIVED = 3, KM_WMA_EVENT_IO_ERROR = 4 };

// The caller's message record. For sending, address holds the destination
// URL in UTF-8; for receiving, the caller's buffer for the sender's URL
// (addressLength: the buffer's size in, the text's length out). The buffers
// of a send stay valid and unchanged until its event.
struct ZvWmaMessage {
    int32_t kind;
    char* address;
    int32_t addressLength;
    int32_t timeStampAvailable;
    int32_t timeStampHigh;
    int32_t timeStampLow;  // with the high word: ms since 1970 UTC
    int32_t binaryLength;
    uint8_t* binary;
    int32_t textLength;  // UTF-16 units
    WCHAR* text;
};

// The run's start and end (zsc_init, zsc_fini): the arrival message is
// entered in the VM window's table; at the end every listening port is given
// back to the daemon and every handle forgotten.
void WMA_SMS_Module_Init();
void WMA_SMS_Module_Uninit();

int32_t ZvWmaOpen(const char* url, int32_t length, int32_t* handle);
int32_t ZvWmaClose(int32_t handle);
int32_t ZvWmaSendMessage(int32_t handle, ZvWmaMessage* message);
int32_t ZvWmaNumberOfSegments(int32_t handle, const ZvWmaMessage* message);
int32_t ZvWmaNumberOfSegmentsByUrl(const char* url, int32_t length, const ZvWmaMessage* message);
int32_t ZvWmaGetReceivedMessageInfo(int32_t handle, ZvWmaMessage* message);
int32_t ZvWmaReceiveMessage(int32_t handle, ZvWmaMessage* message);
int32_t ZvWmaIsPermittedToReceive(int32_t handle);
// The daemon's arrival notice, on the VM window's thread.
LRESULT OnMoltraDaemon_MsgArrivedNotify(UINT message, WPARAM wParam, LPARAM lParam);

// Reception of port-addressed SMS from the radio interface layer: each new
// message notification is parsed, stored (concatenated parts reassembled)
// and a complete message offered to a push launch, the test-harness waiter
// and the listening VM window, in that order. SMS without a destination
// port are left to the device's inbox.
#pragma once

#include "daemon_context.h"

#include <windows.h>
#include <ril.h>

#include <cstdint>
#include <memory>
#include <string>

// Parses the user-data header elements (concatenation with 8- and 16-bit
// references, 16-bit ports; others skipped). S_OK, E_INVALIDARG for no
// header, E_FAIL for an element whose length or content is wrong.
HRESULT ParseUdh(const uint8_t* header, int length, int* destPort, int* srcPort, uint16_t* reference,
                 uint8_t* referenceWidth, uint8_t* total, uint8_t* sequence);

class RilMsgHandler {
public:
    explicit RilMsgHandler(DaemonContext& context) : context_(context) {}
    ~RilMsgHandler();
    RilMsgHandler(const RilMsgHandler&) = delete;
    RilMsgHandler& operator=(const RilMsgHandler&) = delete;

    // Opens the layer for message notifications (up to 15 attempts);
    // throws IOException "RIL_Initialize failed".
    void Init();
    static void CALLBACK ResultCallback(DWORD code, HRESULT commandId, const void* data, DWORD size, DWORD param);
    static void CALLBACK NotifyCallback(DWORD code, const void* data, DWORD size, DWORD param);
    // Handles one delivered message (the notification's record) and notes
    // it as notified (NotifiedSms).
    void ComposeMessage(const RILMESSAGE& msg, DWORD size);

private:
    // Stores a port-addressed message; a complete one is offered, and
    // recorded for the SMS filter when it was taken.
    void Take(std::unique_ptr<SmsMsg> sms);
    // Offers a complete message to the test-harness waiter, the port's
    // listener and the port's push launch; true when one of them took it.
    bool Offer(int port, int slot, const std::u16string& address);

    DaemonContext& context_;
    HRIL ril_ = nullptr;
};

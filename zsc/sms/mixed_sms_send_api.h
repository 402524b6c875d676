// The three routes an SMS leaves the device by, shared by the runtime's
// messaging and the daemon's test-harness channel:
//   text (with or without a port)  the SMS API's text protocol, header built here
//   binary to a port               a WAP datagram
//   binary without a port          the radio interface layer, one RIL_SendMsg a part
// Numbers that begin with '0' are sent with the address type that the last
// failure for such a number did not use (unknown, then national, ...); the
// caller retries once.
#pragma once

#include <windows.h>
#include <ril.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace MixedSmsSendApi {

HRESULT SendTextSmsMsg(const std::u16string& recipient, int port, int count, const WCHAR* text);
HRESULT SendBinarySmsMsg(const std::u16string& recipient, int port, int count, const uint8_t* data);
HRESULT SendBinarySmsMsgUsingWap(const std::u16string& recipient, int port, int count, const uint8_t* data);

}  // namespace MixedSmsSendApi

// The first local WDP port that opens.
HRESULT FindFreeWapPort(DWORD* port);

// One send over the radio interface layer: opens the layer (port index 1 to
// 15, the first the radio allows), sends each part and waits for its result.
class RilMsgSender {
public:
    // Throws IOException "RIL_Initialize failed" when no index opens.
    RilMsgSender();
    ~RilMsgSender();
    RilMsgSender(const RilMsgSender&) = delete;
    RilMsgSender& operator=(const RilMsgSender&) = delete;

    HRESULT SendMsg(const std::u16string& recipient, int port, bool binary, int count, const uint8_t* data,
                    const WCHAR* text);

    static void CALLBACK ResultCallback(DWORD code, HRESULT commandId, const void* data, DWORD size, DWORD param);

    // How long a part's result is awaited before the send fails (60 s).
    static void SetResultTimeout(DWORD milliseconds);

private:
    HRESULT WaitForResult(HRESULT commandId);

    HRIL ril_ = nullptr;
    std::mutex lock_;
    std::condition_variable arrived_;
    // Results by command id: a result may arrive before RIL_SendMsg has
    // returned its command id to this sender.
    std::map<HRESULT, HRESULT> results_;
};

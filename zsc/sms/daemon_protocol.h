// The push daemon's TCP protocol, as its server (MoltraDaemon), its client
// (the runtime and the SMS filter) and the tools that speak it must all
// spell it. Every request starts with a connection-type byte; the SMS
// service (little-endian) follows it with an operation byte, the test-harness
// channel (big-endian) with a command byte. The daemon publishes "host:port"
// in its address setting (utils/settings_keys.h) and then sets kStartedEvent.
#pragma once

#include <winerror.h>

#include <cstdint>

namespace DaemonProtocol {

constexpr int kPort = 27021;

// The named event the daemon sets once it listens.
constexpr char16_t kStartedEvent[] = u"MoltraDaemonStartedEvent";

// Connection types.
constexpr uint8_t kConnSms = 2;
constexpr uint8_t kConnHarness = 8;

// Operations of the SMS service.
enum SmsOp : uint8_t {
    kOpOpenListener = 1,     // port, window -> status
    kOpCloseListener = 2,    // port -> status
    kOpRecvMsg = 3,          // port -> status [, address, binary, time stamp, payload]
    kOpFindByTimeStamp = 4,  // time stamp -> slot
    kOpFindByDstPort = 5,    // port -> slot
    kOpIsOwnTimeStamp = 6,   // time stamp -> 0 / 1
    // The SMS filter's claim of one inbox SMS: time stamp, sender (counted
    // UTF-8), digest of its text (SmsTextDigest, 8 bytes) -> kClaim... A
    // kClaimOwn uses up the record that answered it.
    kOpClaimOwnMessage = 7,
};

// Answers of kOpClaimOwnMessage.
constexpr uint8_t kClaimNotOwn = 0;
constexpr uint8_t kClaimOwn = 1;
// Not the daemon's yet, but the daemon is handling a notification, the radio
// still holds notifications it has not handed to the daemon, or parts of a
// message of that sender wait: the SMS may be a message it has not finished
// with; ask again soon, for a few seconds at most.
constexpr uint8_t kClaimPending = 2;
// Not the daemon's as far as it knows, but its radio cannot say which
// notifications it still holds and none of those handled was this SMS's: its
// notification may not have come yet; ask again soon, for as long as the
// radio may take to hand it on.
constexpr uint8_t kClaimUnseen = 3;

// Commands of the test-harness channel; each answers a status byte first.
enum HarnessCommand : uint8_t {
    kHarnessSend = 1,     // URL, binary, payload -> status
    kHarnessReceive = 2,  // URL -> status [, address, binary, time stamp, payload]
};
constexpr uint8_t kHarnessOk = 0;
constexpr uint8_t kHarnessFailed = 0xFF;

// Negative statuses of the SMS service's answers.
constexpr int32_t kStatusExists = static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
constexpr int32_t kStatusNotFound = static_cast<int32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
constexpr int32_t kStatusNotImplemented = static_cast<int32_t>(E_NOTIMPL);

}  // namespace DaemonProtocol

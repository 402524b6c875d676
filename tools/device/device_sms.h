// The device tool's SMS verbs: sending through the device's own daemon as a
// desktop test harness does, injecting what the radio network delivers, and
// the radio's log of what the device sent.
#pragma once

#include <string>
#include <vector>

namespace tools::device {

// What is wrong with the URL of "send", or "" when it is sms://<number>
// with an optional :<port>: the number 1 to 20 digits (an SMS address holds
// no more), + before them for an international one, the port 0 to 65535.
std::string SmsSendUrlProblem(const std::string& url);
// "send <url> <text>" with a URL SmsSendUrlProblem takes: 0 when the daemon
// reports the SMS sent; otherwise a message on stderr and 1.
int SmsSend(const std::string& url, const std::string& text);
// "inject <options>": an incoming SMS for the current device, delivered by
// its world's radio network. Options: --from <number>, --port <dst>[:<src>],
// --ref <n>, --order <n,n,...> (which parts arrive, in which order),
// --time <ms since 1970>, and the body --text <text> or --hex <bytes>; or
// --pdu <hex> alone, a raw SMS-DELIVER. 0 when delivered; otherwise a
// message on stderr and 1.
int SmsInject(const std::vector<std::string>& options);
// Prints the radio's log of the current device ("<route>\t<PDU>" lines).
int SmsLog();

}  // namespace tools::device

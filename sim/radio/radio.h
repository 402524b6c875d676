// The simulated radio network. Every SMS a device sends becomes a GSM 03.40
// SMS-SUBMIT PDU, which the network turns into an SMS-DELIVER PDU with the
// service centre's time stamp and queues for the handset of its address.
// The network runs in the simulator of the device's world (common/world.h),
// so handsets in other processes take their PDUs one by one, in order; the
// queues are kept in the world folder (handsets/<digits>/), so they outlive
// a simulator that ends while no device runs. A device's own number is its
// profile key radio.number.
//
// Test rules, read from the sending device's profile each time:
//   radio.fail_prefix=<digits>  submits to numbers starting so fail ...
//   radio.fail_type=<n>         ... when their type of number is n (-1 any)
//   radio.fail_code=<hresult>   ... with this code (default 0x80004005)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::radio {

enum class Coding : int { Gsm7 = 0, Data8 = 1, Ucs2 = 2 };

// Types of number of an address field. An alphanumeric address (a bank's or
// a service's name) is GSM 7-bit text, at most 11 characters.
enum : int { kTypeUnknown = 0, kTypeInternational = 1, kTypeNational = 2, kTypeAlphanumeric = 5 };

// The UTC calendar time of milliseconds since 1970 and back, in 64-bit
// arithmetic: the C library's 32-bit time_t of this build ends in 2038.
struct UtcTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;  // 0 Sunday
};
UtcTime ToUtc(int64_t millis);
int64_t FromUtc(const UtcTime& time);

// The fields of an SMS-SUBMIT or SMS-DELIVER that the simulation uses.
struct Sms {
    std::string address;  // destination (submit) or originator (deliver); "+" and digits for international,
                          // UTF-8 text for alphanumeric
    int typeOfNumber = kTypeInternational;
    Coding coding = Coding::Gsm7;
    std::vector<uint8_t> header;  // user-data header elements, without their length byte; empty: none
    std::vector<uint8_t> data;    // Gsm7: septet values, one a byte; otherwise the bytes
    int messageReference = 0;     // submit
    int64_t timeStamp = 0;        // deliver: the service centre's time, ms since 1970 UTC
};

std::vector<uint8_t> EncodeSubmit(const Sms& sms);
std::vector<uint8_t> EncodeDeliver(const Sms& sms);
// False with a reason for a PDU that is cut short, has lengths beyond its
// bytes or beyond an SMS, or is not of that kind.
bool DecodeSubmit(const std::vector<uint8_t>& pdu, Sms* out, std::string* error);
bool DecodeDeliver(const std::vector<uint8_t>& pdu, Sms* out, std::string* error);

// GSM 7-bit default alphabet with its extension table (escape 0x1B).
// False when a character has no septet.
bool TextToSeptets(const std::u16string& text, std::vector<uint8_t>* septets);
// Every septet reads as a character: an escape pair the extension table
// lacks as the second septet's own, an escape that escapes nothing as a space.
std::u16string SeptetsToText(const std::vector<uint8_t>& septets);
// Septets packed from bit 0, least significant first, and back.
std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets);
std::vector<uint8_t> UnpackSeptets(const uint8_t* bytes, size_t size, size_t count);

std::string ToHex(const std::vector<uint8_t>& bytes);
bool FromHex(const std::string& text, std::vector<uint8_t>* bytes);

// The device's number ("+15550000" when the profile names none).
std::string OwnNumber();

// Submits a PDU sent by this device over route ("ril", "sms", "wap"):
// records it in devices/radio/sent.log and queues its SMS-DELIVER for the
// handset of its address. 0, or an error code by the test rules or for a
// PDU that does not decode.
int32_t Submit(const std::vector<uint8_t>& submitPdu, const std::string& route);
// Queues an SMS-DELIVER PDU for a number's handset (the control API's
// inject, and the network itself).
bool Deliver(const std::string& number, const std::vector<uint8_t>& deliverPdu);
// Takes the oldest PDU queued for this device's handset.
bool TakeDelivered(std::vector<uint8_t>* deliverPdu);

// Control API: what this device sent, oldest first, one "<route>\t<hex PDU>"
// line each.
std::vector<std::string> SentLog();

}  // namespace sim::radio

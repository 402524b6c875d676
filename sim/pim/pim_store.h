// The simulated telephone's personal information: the contacts store and
// the SIM card's phone book. State lives under devices/pim/ of the device
// root, as UTF-8 lines: "contacts" holds one contact per line (name and
// its six telephone numbers, tab-separated), "sim" one SIM entry per line
// (index, text, address; an entry of text "\x01" is unreadable). Flags:
// "logon_refused" (the contacts application refuses a logon) and
// "sim_absent" (no SIM manager).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace sim::pim {

// The six numbers in the order the contacts' front end serves them.
struct Contact {
    std::u16string name;
    std::array<std::u16string, 6> numbers;
};

struct SimEntry {
    int index = 0;
    std::u16string text;
    std::u16string address;
    bool unreadable = false;
};

// ---- Model (front ends) ----
std::vector<Contact> Contacts();
bool LogonRefused();
bool SimPresent();
// Lowest and highest index of the SIM's phone book (1..0 when empty).
void SimIndexRange(int* lowest, int* highest);
// false for an index without an entry or an unreadable one.
bool ReadSimEntry(int index, SimEntry* entry);

// ---- Control (tests, device tool) ----
void AddContact(const Contact& contact);
void AddSimEntry(const SimEntry& entry);
void SetLogonRefused(bool refused);
void SetSimPresent(bool present);
void Clear();

}  // namespace sim::pim

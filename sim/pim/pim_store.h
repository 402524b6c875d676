// The simulated telephone's personal information: the Pocket Outlook store
// (contacts, appointments and tasks) and the SIM card's phone book.
//
// The Pocket Outlook store is an SQLite database, devices/pim/pim.db below
// the device root: one table per item kind, each row an item whose 32-bit
// object id (Oid) comes from one sequence shared by the three kinds, and one
// column per property (NULL while the property is unset). Every call opens
// the database afresh, so another process or handle sees and changes the
// same items. The SIM phone book stays as UTF-8 lines in devices/pim/sim
// (index, text, address; an entry of text "\x01" is unreadable). Flags:
// "logon_refused" (the contacts application refuses a logon) and
// "sim_absent" (no SIM manager).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim::pim {

// The picker's view of a contact: its file-as name and six numbers in the
// order the contacts' front end serves them (home, home 2, work, mobile,
// work 2, car).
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

enum class Kind { Contact, Appointment, Task };

enum class Type { Text, Date, Number };

// A property value: Date is an automation DATE (days since 1899-12-30).
struct Value {
    Type type = Type::Text;
    std::u16string text;
    double date = 0;
    int32_t number = 0;
};

// Property name -> value; an absent name is an unset property.
using Record = std::map<std::string, Value>;

struct Property {
    const char* name;
    Type type;
};

// ---- Model (front ends) ----
std::vector<Contact> Contacts();
bool LogonRefused();
bool SimPresent();
// Lowest and highest index of the SIM's phone book (1..0 when empty).
void SimIndexRange(int* lowest, int* highest);
// false for an index without an entry or an unreadable one.
bool ReadSimEntry(int index, SimEntry* entry);

// The properties a kind stores, in column order.
const std::vector<Property>& Properties(Kind kind);
// The type of a property of the kind; false when the kind has none such.
bool PropertyType(Kind kind, const std::string& name, Type* type);
// Oids of the kind's items in creation order (empty when the store cannot be read).
std::vector<uint32_t> ItemOids(Kind kind);
// false when no item of the kind has the Oid.
bool LoadItem(Kind kind, uint32_t oid, Record* record);
// Writes every property of the record (absent ones become unset). Oid 0
// creates an item; otherwise the item must exist. The item's Oid, 0 on failure.
uint32_t SaveItem(Kind kind, uint32_t oid, const Record& record);
bool DeleteItem(Kind kind, uint32_t oid);
void CountLogon();
void CountLogoff();

// ---- Control (tests, device tool) ----
void AddContact(const Contact& contact);
void AddSimEntry(const SimEntry& entry);
void SetLogonRefused(bool refused);
void SetSimPresent(bool present);
int LogonCount();
int LogoffCount();
// Adds the items of a fixture text: one item per line, its kind ("contact",
// "event" or "task") then tab-separated Property=value pairs; dates as
// YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS; "\t", "\n" and "\\" escaped in values;
// '#' starts a comment line. Nothing is added when a line is bad: false
// with the line's number and fault in *error.
bool Seed(const std::string& text, std::string* error);
// Every item in the seed form, each line beginning with its kind and its
// Oid ("oid=0000002A"), kinds in the order contact, event, task.
std::string Dump();
void Clear();

}  // namespace sim::pim

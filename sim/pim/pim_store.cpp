/*
 * Keeps a device's contacts, appointments and tasks in an SQLite file, and its SIM entries and two
 * switches in plain files beside it. An item travels as a Record, a map from property name to
 * value: SaveItem binds it to the columns that Properties lists for its kind, and LoadItem builds
 * it again from them. The contact functions are a narrower view of the same items, and Seed and
 * Dump turn items from and into text lines. Each database operation opens a connection of its own,
 * so SQLite's locking orders writers in different processes.
 */
#include "pim/pim_store.h"

#include "common/device_folder.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim::pim {

namespace {

// Makes the folders on the way, so callers can open the returned path at once; mkdir failing
// because a folder exists is expected. Empty means there is no device, which callers test for.
std::string Path(const char* name)
{
    std::string folder = common::DevicePath("devices/pim");
    if (folder.empty())
        return {};
    mkdir(common::DevicePath("devices").c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    return folder + "/" + name;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Joins a surrogate pair: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex, and ++i
        // skips the second half. A half without its partner falls through and is written as three
        // bytes, which FromUtf8 turns back into the same unit.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Malformed sequences become U+FFFD.
std::u16string FromUtf8(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow; -1 marks a byte that cannot start a sequence,
        // such as a stray 80.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        // For a single byte the bound is raised by one and cannot be reached; for longer sequences
        // this catches text that ends inside one. One byte is replaced and reading goes on with
        // the next.
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool bad = false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            bad = bad || (n & 0xC0) != 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (bad) {
            out += u'\uFFFD';
        } else if (c >= 0x10000) {
            // 1F600 less 10000 is F600 in hex: the upper ten bits, 3D, give D83D and the lower
            // ten, 200, give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    // getline yields no field after a final tab, so a SIM entry with an empty address would come
    // out with two fields instead of three and be dropped by SimEntries.
    if (!line.empty() && line.back() == '\t')
        out.emplace_back();
    return out;
}

std::vector<std::string> Lines(const char* name)
{
    std::vector<std::string> out;
    std::string path = Path(name);
    if (path.empty())
        return out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

void AppendLine(const char* name, const std::string& line)
{
    std::string path = Path(name);
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// The file's existence is the flag; its content is not read.
bool FlagSet(const char* name)
{
    std::string path = Path(name);
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

void SetFlag(const char* name, bool on)
{
    std::string path = Path(name);
    if (path.empty())
        return;
    if (on)
        std::ofstream(path).put('1');
    else
        std::remove(path.c_str());
}

std::vector<SimEntry> SimEntries()
{
    std::vector<SimEntry> out;
    for (const std::string& line : Lines("sim")) {
        std::vector<std::string> f = Fields(line);
        if (f.size() < 3)
            continue;
        SimEntry e;
        e.index = std::atoi(f[0].c_str());
        // A text of the single byte 01 marks an entry that exists but cannot be read; AddSimEntry
        // writes the same mark.
        e.unreadable = f[1] == "\x01";
        e.text = e.unreadable ? u"" : FromUtf8(f[1]);
        e.address = FromUtf8(f[2]);
        out.push_back(e);
    }
    return out;
}

}  // namespace

bool LogonRefused()
{
    return FlagSet("logon_refused");
}

bool SimPresent()
{
    // The file marks absence, so a new device has its SIM without anything being written.
    return !FlagSet("sim_absent");
}

// Without entries it gives 1 to 0, so a loop from lowest to highest does nothing. Unreadable
// entries count too.
void SimIndexRange(int* lowest, int* highest)
{
    std::vector<SimEntry> entries = SimEntries();
    *lowest = 1;
    *highest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].index < *lowest)
            *lowest = entries[i].index;
        if (i == 0 || entries[i].index > *highest)
            *highest = entries[i].index;
    }
}

// An unreadable entry answers false just as a missing one does. With two entries of one index the
// first line in the file wins.
bool ReadSimEntry(int index, SimEntry* entry)
{
    for (const SimEntry& e : SimEntries())
        if (e.index == index) {
            if (e.unreadable)
                return false;
            *entry = e;
            return true;
        }
    return false;
}

void AddSimEntry(const SimEntry& entry)
{
    AppendLine("sim", std::to_string(entry.index) + "\t" + (entry.unreadable ? "\x01" : ToUtf8(entry.text)) + "\t" +
                          ToUtf8(entry.address));
}

void SetLogonRefused(bool refused)
{
    SetFlag("logon_refused", refused);
}

void SetSimPresent(bool present)
{
    SetFlag("sim_absent", !present);
}

namespace {

// These names are the SQL columns as well as the names in Seed and Dump text, and their order is
// the order of binding, reading and dumping. They go into SQL unquoted, so a new one must be valid
// as a bare column name. Tables that exist already are not altered, so a store made before gets no
// new column.
const std::vector<Property> kContactProperties = {
    {"FileAs", Type::Text},
    {"FirstName", Type::Text},
    {"LastName", Type::Text},
    {"MiddleName", Type::Text},
    {"Suffix", Type::Text},
    {"JobTitle", Type::Text},
    {"Email1Address", Type::Text},
    {"Email2Address", Type::Text},
    {"Email3Address", Type::Text},
    {"Body", Type::Text},
    {"WebPage", Type::Text},
    {"HomeTelephoneNumber", Type::Text},
    {"Home2TelephoneNumber", Type::Text},
    {"BusinessTelephoneNumber", Type::Text},
    {"MobileTelephoneNumber", Type::Text},
    {"Business2TelephoneNumber", Type::Text},
    {"CarTelephoneNumber", Type::Text},
    {"AssistantTelephoneNumber", Type::Text},
    {"BusinessFaxNumber", Type::Text},
    {"PagerNumber", Type::Text},
    {"HomeAddressStreet", Type::Text},
    {"HomeAddressCity", Type::Text},
    {"HomeAddressState", Type::Text},
    {"HomeAddressPostalCode", Type::Text},
    {"HomeAddressCountry", Type::Text},
    {"BusinessAddressStreet", Type::Text},
    {"BusinessAddressCity", Type::Text},
    {"BusinessAddressState", Type::Text},
    {"BusinessAddressPostalCode", Type::Text},
    {"BusinessAddressCountry", Type::Text},
    {"OtherAddressStreet", Type::Text},
    {"OtherAddressCity", Type::Text},
    {"OtherAddressState", Type::Text},
    {"OtherAddressPostalCode", Type::Text},
    {"OtherAddressCountry", Type::Text},
    {"Categories", Type::Text},
    {"Birthday", Type::Date},
};

const std::vector<Property> kAppointmentProperties = {
    {"Subject", Type::Text},
    {"Location", Type::Text},
    {"Body", Type::Text},
    {"Categories", Type::Text},
    {"Start", Type::Date},
    {"End", Type::Date},
    {"ReminderMinutesBeforeStart", Type::Number},
    {"Sensitivity", Type::Number},
    // The recurrence pattern; RecurrenceType is unset for a single
    // appointment. DeletedOccurrences lists the deleted occurrences' start
    // dates as automation dates separated by ';'.
    {"RecurrenceType", Type::Number},
    {"Interval", Type::Number},
    {"DayOfWeekMask", Type::Number},
    {"DayOfMonth", Type::Number},
    {"MonthOfYear", Type::Number},
    {"Instance", Type::Number},
    {"Occurrences", Type::Number},
    {"NoEndDate", Type::Number},
    {"PatternEndDate", Type::Date},
    {"DeletedOccurrences", Type::Text},
};

const std::vector<Property> kTaskProperties = {
    {"Subject", Type::Text},      {"Body", Type::Text},          {"Categories", Type::Text},
    {"DueDate", Type::Date},      {"DateCompleted", Type::Date}, {"Complete", Type::Number},
    {"Importance", Type::Number}, {"Sensitivity", Type::Number},
};

// The picker's six numbers, in Contact::numbers order.
const char* const kPickerNumbers[6] = {"HomeTelephoneNumber",      "Home2TelephoneNumber",
                                       "BusinessTelephoneNumber",  "MobileTelephoneNumber",
                                       "Business2TelephoneNumber", "CarTelephoneNumber"};

const char* Table(Kind kind)
{
    switch (kind) {
    case Kind::Contact: return "contacts";
    case Kind::Appointment: return "appointments";
    case Kind::Task: return "tasks";
    }
    return "contacts";
}

// The words must stay those that Seed accepts, so that dumped lines can be seeded again.
const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Contact: return "contact";
    case Kind::Appointment: return "event";
    case Kind::Task: return "task";
    }
    return "contact";
}

// One open database; the tables are made on first use. Table and column
// names come from the tables above, every value is a bound parameter.
class Database {
public:
    // Any failure leaves db_ null; Statement and Exec then report failure, so callers need no
    // separate check of the connection.
    Database()
    {
        std::string path = Path("pim.db");
        if (path.empty() || sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            // sqlite3_open may hand back a handle even when it fails, and that must be closed too;
            // closing null does nothing.
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        // Another process may hold the store's lock; calls wait up to 10 seconds for it before
        // they fail.
        sqlite3_busy_timeout(db_, 10000);
        // The oids table gives out numbers for the three kinds together, so an oid belongs to one
        // item of one kind. AUTOINCREMENT keeps SQLite from giving a number out again after a
        // deletion.
        std::string schema =
            "CREATE TABLE IF NOT EXISTS oids(oid INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL);"
            "CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);";
        for (Kind kind : {Kind::Contact, Kind::Appointment, Kind::Task}) {
            schema += std::string("CREATE TABLE IF NOT EXISTS ") + Table(kind) + "(oid INTEGER PRIMARY KEY";
            for (const Property& p : Properties(kind))
                schema += std::string(", ") + p.name +
                          (p.type == Type::Text   ? " TEXT"
                           : p.type == Type::Date ? " REAL"
                                                  : " INTEGER");
            schema += ");";
        }
        if (sqlite3_exec(db_, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Get() const { return db_; }
    bool Exec(const char* sql) const
    {
        return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* db_ = nullptr;
};

// Must be declared after its Database, so that it is destroyed first: sqlite3_close refuses to
// close a connection with an unfinalized statement.
class Statement {
public:
    Statement(const Database& db, const std::string& sql)
    {
        if (db.Get())
            sqlite3_prepare_v2(db.Get(), sql.c_str(), -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* Get() const { return stmt_; }
    bool Ok() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A property missing from the record is stored as NULL, which is how an update unsets it. The
// column's type decides which member is used, not the value's own type, which AddContact does not
// set.
void BindValue(sqlite3_stmt* stmt, int index, const Record& record, const Property& p)
{
    auto found = record.find(p.name);
    if (found == record.end()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (p.type) {
    case Type::Text: {
        std::string text = ToUtf8(found->second.text);
        // The string ends with this block, before the statement runs, so SQLITE_TRANSIENT makes
        // SQLite take a copy.
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case Type::Date: sqlite3_bind_double(stmt, index, found->second.date); break;
    case Type::Number: sqlite3_bind_int(stmt, index, found->second.number); break;
    }
}

Value ColumnValue(sqlite3_stmt* stmt, int column, Type type)
{
    Value v;
    v.type = type;
    switch (type) {
    case Type::Text: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        v.text = FromUtf8(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : "");
        break;
    }
    case Type::Date: v.date = sqlite3_column_double(stmt, column); break;
    case Type::Number: v.number = sqlite3_column_int(stmt, column); break;
    }
    return v;
}

void AddToCounter(const char* name)
{
    Database db;
    // Insert and increment are one statement, so two processes that count at once both get
    // counted.
    Statement st(db,
                 "INSERT INTO counters(name, value) VALUES(?, 1) "
                 "ON CONFLICT(name) DO UPDATE SET value = value + 1");
    if (!st.Ok())
        return;
    sqlite3_bind_text(st.Get(), 1, name, -1, SQLITE_STATIC);
    sqlite3_step(st.Get());
}

int Counter(const char* name)
{
    Database db;
    Statement st(db, "SELECT value FROM counters WHERE name = ?");
    if (!st.Ok())
        return 0;
    sqlite3_bind_text(st.Get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(st.Get()) == SQLITE_ROW ? sqlite3_column_int(st.Get(), 0) : 0;
}

// Days from 1970-01-01 of a proleptic Gregorian date (month from 1).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The year is taken to start in March, which puts the leap day at its end: January and
    // February belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // For 1899-12-30 the month is 9 counted from March, so this gives (153 * 9 + 2) / 5 + 30 - 1 =
    // 304.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A span of 400 years has 146097 days. For 1899-12-30, era 4 and year 299 within it give day
    // 109511, and 4 * 146097 + 109511 - 719468 = -25569.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, which ParseDate uses to find days that do not exist. -25569 gives
// era 4, day 109511, year 299, day 304 of that year and month 9 from March, hence 1899-12-30.
void CivilFromDays(int64_t z, int* y, int* m, int* d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Day 0 of the stored dates, -25569 days from 1970; 1970-01-01T06:00:00 is therefore stored as
// 25569.25.
const int64_t kDateEpoch = DaysFromCivil(1899, 12, 30);

bool ParseDate(const std::string& text, double* date)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // The last %c catches a character after the seconds: it makes n 7, which is refused. A bare
    // date must be exactly ten characters, so 2024-01-05T, which also gives 3, is refused.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    bool dateOnly = n == 3 && text.size() == 10;
    if (!(dateOnly || n == 6) || y < 100 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
        s > 59 || h < 0 || mi < 0 || s < 0)
        return false;
    int cy = 0, cm = 0, cd = 0;
    CivilFromDays(DaysFromCivil(y, mo, d), &cy, &cm, &cd);
    // A day past the month's end rolls over: 2023-02-30 comes back as 2 March, so the day differs.
    if (cd != d)
        return false;
    *date = static_cast<double>(DaysFromCivil(y, mo, d) - kDateEpoch) + (h * 3600 + mi * 60 + s) / 86400.0;
    return true;
}

std::string FormatDate(double date)
{
    // Rounded to whole seconds, not cut, because many times of day have no exact binary fraction
    // and could come out one second early.
    int64_t seconds = std::llround(date * 86400.0);
    // Rounds down for dates before day 0, so the rest is not negative: -0.25 is -21600 seconds,
    // day -1 and rest 64800, printed as 1899-12-29T18:00:00.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    int y = 0, m = 0, d = 0;
    CivilFromDays(days + kDateEpoch, &y, &m, &d);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

// Leaves no tab or line break in a value, so it stays one field on one line; the backslash is
// doubled so that Unescape can tell it from an escape.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

bool Unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A backslash at the end has nothing to escape and is refused, like an unknown letter
        // after one.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': *out += '\\'; break;
        case 't': *out += '\t'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

const std::vector<Property>& Properties(Kind kind)
{
    switch (kind) {
    case Kind::Contact: return kContactProperties;
    case Kind::Appointment: return kAppointmentProperties;
    case Kind::Task: return kTaskProperties;
    }
    return kContactProperties;
}

bool PropertyType(Kind kind, const std::string& name, Type* type)
{
    for (const Property& p : Properties(kind))
        if (name == p.name) {
            *type = p.type;
            return true;
        }
    return false;
}

// A failure gives an empty list. An item may be deleted by another process between this and
// LoadItem, so Contacts and Dump skip an oid that no longer loads.
std::vector<uint32_t> ItemOids(Kind kind)
{
    std::vector<uint32_t> out;
    Database db;
    Statement st(db, std::string("SELECT oid FROM ") + Table(kind) + " ORDER BY oid");
    while (st.Ok() && sqlite3_step(st.Get()) == SQLITE_ROW)
        out.push_back(static_cast<uint32_t>(sqlite3_column_int64(st.Get(), 0)));
    return out;
}

bool LoadItem(Kind kind, uint32_t oid, Record* record)
{
    Database db;
    std::string sql = "SELECT oid";
    for (const Property& p : Properties(kind))
        sql += std::string(", ") + p.name;
    Statement st(db, sql + " FROM " + Table(kind) + " WHERE oid = ?");
    if (!st.Ok())
        return false;
    sqlite3_bind_int64(st.Get(), 1, oid);
    if (sqlite3_step(st.Get()) != SQLITE_ROW)
        return false;
    record->clear();
    int column = 1;
    for (const Property& p : Properties(kind)) {
        // NULL columns are left out of the record, which keeps an unset property apart from an
        // empty text or a 0.
        if (sqlite3_column_type(st.Get(), column) != SQLITE_NULL)
            (*record)[p.name] = ColumnValue(st.Get(), column, p.type);
        ++column;
    }
    return true;
}

// With oid 0 a new item is made, otherwise the whole item is replaced; the answer is its oid, or 0
// on failure. The transaction covers both inserts, so a failed second one does not leave a number
// in oids without its item.
uint32_t SaveItem(Kind kind, uint32_t oid, const Record& record)
{
    // A full device disk (the profile's disk.full=1) takes no new item or
    // change, as it takes no file write; the store stays as it was.
    if (common::ProfileInt("disk.full", 0) != 0)
        return 0;
    Database db;
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through.
    if (!db.Exec("BEGIN IMMEDIATE"))
        return 0;
    if (oid == 0) {
        Statement seq(db, "INSERT INTO oids(kind) VALUES(?)");
        if (!seq.Ok())
            return db.Exec("ROLLBACK"), 0;
        sqlite3_bind_int(seq.Get(), 1, static_cast<int>(kind));
        if (sqlite3_step(seq.Get()) != SQLITE_DONE)
            return db.Exec("ROLLBACK"), 0;
        int64_t next = sqlite3_last_insert_rowid(db.Get());
        // Oids are 32-bit for callers and 0 means failure, so a row number outside 1 to FFFFFFFF
        // is refused.
        if (next <= 0 || next > 0xFFFFFFFFll)
            return db.Exec("ROLLBACK"), 0;
        std::string sql = std::string("INSERT INTO ") + Table(kind) + "(oid";
        std::string values = "?";
        for (const Property& p : Properties(kind)) {
            sql += std::string(", ") + p.name;
            values += ", ?";
        }
        Statement st(db, sql + ") VALUES(" + values + ")");
        if (!st.Ok())
            return db.Exec("ROLLBACK"), 0;
        sqlite3_bind_int64(st.Get(), 1, next);
        int index = 2;
        for (const Property& p : Properties(kind))
            BindValue(st.Get(), index++, record, p);
        if (sqlite3_step(st.Get()) != SQLITE_DONE)
            return db.Exec("ROLLBACK"), 0;
        oid = static_cast<uint32_t>(next);
    } else {
        std::string sql = std::string("UPDATE ") + Table(kind) + " SET ";
        bool first = true;
        for (const Property& p : Properties(kind)) {
            sql += std::string(first ? "" : ", ") + p.name + " = ?";
            first = false;
        }
        Statement st(db, sql + " WHERE oid = ?");
        if (!st.Ok())
            return db.Exec("ROLLBACK"), 0;
        int index = 1;
        for (const Property& p : Properties(kind))
            BindValue(st.Get(), index++, record, p);
        sqlite3_bind_int64(st.Get(), index, oid);
        // No changed row means that this kind has no item with this oid.
        if (sqlite3_step(st.Get()) != SQLITE_DONE || sqlite3_changes(db.Get()) != 1)
            return db.Exec("ROLLBACK"), 0;
    }
    return db.Exec("COMMIT") ? oid : 0;
}

// The item's row in oids stays. False also when there was no such item.
bool DeleteItem(Kind kind, uint32_t oid)
{
    Database db;
    Statement st(db, std::string("DELETE FROM ") + Table(kind) + " WHERE oid = ?");
    if (!st.Ok())
        return false;
    sqlite3_bind_int64(st.Get(), 1, oid);
    return sqlite3_step(st.Get()) == SQLITE_DONE && sqlite3_changes(db.Get()) == 1;
}

void CountLogon()
{
    AddToCounter("logon");
}

void CountLogoff()
{
    AddToCounter("logoff");
}

int LogonCount()
{
    return Counter("logon");
}

int LogoffCount()
{
    return Counter("logoff");
}

std::vector<Contact> Contacts()
{
    std::vector<Contact> out;
    for (uint32_t oid : ItemOids(Kind::Contact)) {
        Record r;
        if (!LoadItem(Kind::Contact, oid, &r))
            continue;
        Contact c;
        c.name = r.count("FileAs") ? r["FileAs"].text : u"";
        for (size_t i = 0; i < c.numbers.size(); ++i)
            c.numbers[i] = r.count(kPickerNumbers[i]) ? r[kPickerNumbers[i]].text : u"";
        out.push_back(c);
    }
    return out;
}

void AddContact(const Contact& contact)
{
    Record r;
    r["FileAs"].text = contact.name;
    for (size_t i = 0; i < contact.numbers.size(); ++i)
        if (!contact.numbers[i].empty())
            r[kPickerNumbers[i]].text = contact.numbers[i];
    SaveItem(Kind::Contact, 0, r);
}

// All lines are parsed before the first item is saved, so a bad line leaves the store as it was.
// Each item is then saved in a transaction of its own. A line holds the kind and then fields such
// as Subject=Call and DueDate=2024-01-05, separated by tabs.
bool Seed(const std::string& text, std::string* error)
{
    struct Pending {
        Kind kind;
        Record record;
    };
    std::vector<Pending> items;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Text with CRLF line ends would otherwise carry a carriage return into the last value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::vector<std::string> f = Fields(line);
        Pending item{Kind::Contact, {}};
        if (f[0] == "event")
            item.kind = Kind::Appointment;
        else if (f[0] == "task")
            item.kind = Kind::Task;
        else if (f[0] != "contact")
            return fail("unknown item kind \"" + f[0] + "\" (contact, event or task)");
        for (size_t i = 1; i < f.size(); ++i) {
            // Only the first = separates, so a value may contain more of them, as in a web
            // address.
            size_t eq = f[i].find('=');
            if (eq == std::string::npos)
                return fail("\"" + f[i] + "\" is not Property=value");
            std::string name = f[i].substr(0, eq);
            std::string value;
            Type type = Type::Text;
            // Dump writes an oid, so it is accepted here, but the new item gets a number of its
            // own.
            if (name == "oid")
                continue;
            if (!PropertyType(item.kind, name, &type))
                return fail("a " + f[0] + " has no property " + name);
            if (!Unescape(f[i].substr(eq + 1), &value))
                return fail("bad escape in " + name);
            Value v;
            v.type = type;
            if (type == Type::Text) {
                v.text = FromUtf8(value);
            } else if (type == Type::Date) {
                if (!ParseDate(value, &v.date))
                    return fail("not a date (YYYY-MM-DD[THH:MM:SS]): " + value);
            } else {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                // strtol reads an empty value as 0 and stops at the x of 12x without complaint, so
                // both are tested for beside the range.
                if (value.empty() || *end || n < INT32_MIN || n > INT32_MAX)
                    return fail("not a number: " + value);
                v.number = static_cast<int32_t>(n);
            }
            item.record[name] = v;
        }
        items.push_back(item);
    }
    for (const Pending& item : items)
        if (SaveItem(item.kind, 0, item.record) == 0) {
            *error = "the store cannot be written";
            return false;
        }
    return true;
}

// Gives the form that Seed reads: a task with oid 5 starts with task, a tab and oid=00000005, and
// only its set properties follow, in the order of Properties.
std::string Dump()
{
    std::string out;
    for (Kind kind : {Kind::Contact, Kind::Appointment, Kind::Task}) {
        for (uint32_t oid : ItemOids(kind)) {
            Record r;
            if (!LoadItem(kind, oid, &r))
                continue;
            char id[16];
            std::snprintf(id, sizeof id, "%08X", oid);
            out += std::string(KindName(kind)) + "\toid=" + id;
            for (const Property& p : Properties(kind)) {
                auto v = r.find(p.name);
                if (v == r.end())
                    continue;
                out += std::string("\t") + p.name + "=";
                if (p.type == Type::Text)
                    out += Escape(ToUtf8(v->second.text));
                else if (p.type == Type::Date)
                    out += FormatDate(v->second.date);
                else
                    out += std::to_string(v->second.number);
            }
            out += "\n";
        }
    }
    return out;
}

void Clear()
{
    // The journal goes with the database, since SQLite could take a leftover one as belonging to
    // the next. The logon counters and the oid numbering start afresh as well.
    for (const char* name : {"pim.db", "pim.db-journal", "sim", "logon_refused", "sim_absent"}) {
        std::string path = Path(name);
        if (!path.empty())
            std::remove(path.c_str());
    }
}
}  // namespace sim::pim

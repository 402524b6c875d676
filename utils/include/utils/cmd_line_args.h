// Command lines of the programs: "-key value" pairs, and the "%d_%d" run
// value (suite id, MIDlet id) that both the VM program and the manager take.
#pragma once

#include <map>
#include <string>

// Pairs of "-key value"; keys are case-sensitive, a later pair replaces an
// earlier one.
class CmdLineArgs {
public:
    explicit CmdLineArgs(const std::u16string& commandLine);
    bool HasKey(const std::u16string& key) const;
    void GetString(std::u16string& out, const std::u16string& key) const;
    // The value as a decimal integer; false (out untouched) when the value is
    // missing or is not a whole decimal number in range.
    bool GetInt(const std::u16string& key, int* out) const;

private:
    std::map<std::u16string, std::u16string> pairs_;
};

// Reads "%d_%d" (suite id, MIDlet id); false when no suite id converts. A
// missing MIDlet id leaves midletId untouched.
bool ParseRunIds(const std::u16string& value, int* suiteId, int* midletId);

// As ParseRunIds, telling a value without a suite id (Unreadable) from one
// whose suite id or MIDlet id has digits beyond an int (OutOfRange). Ids
// that do not read are left untouched.
enum class RunIdsForm { Unreadable, Read, OutOfRange };
RunIdsForm ReadRunIds(const std::u16string& value, int* suiteId, int* midletId);

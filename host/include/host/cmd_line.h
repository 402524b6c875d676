// The VM program's command line: key/value pairs and the request they make.
#pragma once

#include <windows.h>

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

enum MoltraVmCmdLineKind : int {
    CMDLINE_EMPTY = 0,
    CMDLINE_RUN = 1,
    CMDLINE_TCKLOOP = 2,
    CMDLINE_PUSH = 3,
    CMDLINE_IGNORED = 4,
};

class MoltraVmCmdLine {
public:
    explicit MoltraVmCmdLine(const std::u16string& commandLine);

    int kind = CMDLINE_IGNORED;
    int suiteId = -1;
    int midletId = 0;
    DWORD domainId = 0;
    std::u16string jadPath;
    std::u16string btPartner;
};

// Reads "%d_%d" (suite id, MIDlet id); false when no suite id converts. A
// missing MIDlet id leaves midletId untouched.
bool ParseRunIds(const std::u16string& value, int* suiteId, int* midletId);

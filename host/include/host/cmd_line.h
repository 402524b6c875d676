// The VM program's command line: key/value pairs and the request they make.
#pragma once

#include "utils/cmd_line_args.h"

#include <windows.h>

#include <map>
#include <string>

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

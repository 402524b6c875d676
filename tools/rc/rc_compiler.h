// The resource compiler: turns a resource source (".rcs", UTF-8 text) into a
// language module (".mui", module/mui_format.h).
//
// Source syntax, one statement per line; "#" or "//" start a comment; text is
// quoted, with the escapes \" \\ \n \t \r and \uXXXX; numbers are decimal or
// 0x-hex and may be or-ed: 0x10000000|0x00800000.
//
//   LANGUAGE 0x0412                       the module's LANGID (required)
//   STRING 2502 "OK"                      plain text: no printf conversion
//                                         may appear in it ("50% done" is
//                                         refused: "% d" is one)
//   FORMAT 1001 "%s %d" "%s: %d files"    a printf format with exactly the
//                                         declared conversions, in order
//   DIALOG 2501 x y cx cy                 a dialog template, closed by END:
//     STYLE 0x80C80000                      window style
//     EXSTYLE 0                             extended style
//     CAPTION "Title"
//     FONT 8 "Tahoma"                       sets DS_SETFONT
//     CONTROL 1 BUTTON "OK" 0x50010000 4 4 40 14
//                                           id, class (BUTTON EDIT STATIC
//                                           LISTBOX SCROLLBAR COMBOBOX or a
//                                           quoted class name), text, style,
//                                           rectangle
//   END
//   MENUBAR 2500 [MENU 0]                 a soft-key bar, closed by END:
//     BUTTON 401 2502 [STATE 4] [STYLE 0x10] [IMAGE 0xFFFE] [SUBMENU 0xFFFF]
//                                           command id and text string id
//                                           (which must be defined here)
//   END
//   RESOURCE RCDATA 5 "data.bin"          raw bytes of a file (path relative
//   RESOURCE REGISTRY 101 "server.rgs"    to the source); types RCDATA, ICON,
//   RESOURCE TYPELIB 1 "server.tlb"       GROUP_ICON, BITMAP, HTML, a number,
//                                         or any other word as a named type
#pragma once

#include <string>
#include <vector>

namespace rc {

struct CompileResult {
    std::vector<unsigned char> module;  // empty when there were errors
    std::vector<std::string> errors;    // "file:line: message"
    std::vector<std::string> inputs;    // files read besides the source
};

// sourceName is used in messages and to resolve raw file paths.
CompileResult Compile(const std::string& sourceText, const std::string& sourceName);

}  // namespace rc

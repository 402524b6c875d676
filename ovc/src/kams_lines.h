// The one reading of descriptor text: the Kams descriptor parser and the
// signature checks' attribute map both take their attributes from it, so
// a JAD line means the same to both (a byte-order mark skipped, "name:"
// followed by optional blanks, CR, LF or CR LF line ends, no continuation
// lines in a JAD).
#pragma once

#include "kams_descriptor.h"

#include <cstdint>

// Called once per attribute line, in order; key and value point into the
// rewritten text. A nonzero result stops the walk and is returned.
using KamsLineVisitor = int (*)(void* context, const char* key, uint32_t keyLength, const char* value,
                                uint32_t valueLength);

// Rewrites size bytes of text in place (the lines separated by NULs) and
// hands every attribute to visit. 0, a Kams syntax error, or the visitor's
// result.
int KamsSplitLines(char* text, uint32_t size, KamsDescriptorMode mode, KamsLineVisitor visit, void* context);

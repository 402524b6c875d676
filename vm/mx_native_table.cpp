/*
 * Hands a table of native methods to the kit one entry at a time and stops at the first refusal,
 * tracing which entry failed.
 */
#include "mx_native_table.h"

#include "mx_trace.h"

#include <vmkit/standin.h>

namespace {

// A null pointer must not be passed for %s, so missing names are replaced before they reach the
// trace.
const char* Shown(const char* text)
{
    return text ? text : "(null)";
}

}  // namespace

int mxNatives_register(const MxNativeEntry* table, size_t count)
{
    if (!table) {
        mxTrace_error("ERROR: natives table is NULL (%u entries).\n", static_cast<unsigned>(count));
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        const MxNativeEntry& entry = table[i];
        if (vmkitRegisterNative(entry.className, entry.methodName, entry.signature, entry.function) != 0) {
            mxTrace_error("ERROR: native %u of %u not registered: %s.%s %s\n", static_cast<unsigned>(i),
                          static_cast<unsigned>(count), Shown(entry.className), Shown(entry.methodName),
                          entry.signature ? entry.signature : "(any signature)");
            return -1;
        }
    }
    return 0;
}

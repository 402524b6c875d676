// The natives of one file as one table. Each natives file keeps a table of
// {class, method, signature, function} and hands it to mxNatives_register;
// the kit's registration call is made there and nowhere else in the
// wrapper, so a new natives file adds a table, not a run of calls.
#pragma once

#include <vmkit/vmkit.h>

#include <cstddef>

struct MxNativeEntry {
    const char* className;  // internal name, '/' separated
    const char* methodName;
    const char* signature;  // null: the entry serves every signature of the name
    VmkitNativeFunction function;
};

// Registers the entries in table order. 0, or -1 at the first entry the kit
// refuses (a null field, the kit's table full) or for a null table: the
// failing entry is traced with its index and names, the entries before it
// stay registered and the ones after it are not tried.
int mxNatives_register(const MxNativeEntry* table, size_t count);

template <size_t N>
int mxNatives_register(const MxNativeEntry (&table)[N])
{
    return mxNatives_register(table, N);
}

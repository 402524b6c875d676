/*
 * Keeps a fixed table that maps URL schemes to Java class names, plus one class name for the URL
 * checker. Registration walks the table to the first empty pair and refuses a scheme it meets on
 * the way; lookup walks the same table with the same case-blind comparison. Both parts share one
 * state object, yet each has its own clear function, and only pointers are stored.
 */
#include "mx_connector.h"

#include "mx_sections.h"
#include "mx_trace.h"

namespace {

struct SchemePair {
    const char* scheme;  // null: empty pair
    const char* className;
};

struct ConnectorState {
    SchemePair pairs[kMxGenericConnectionSlots];
    const char* urlChecker;
};

MX_VMBSS(ConnectorState, g_connectors);

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameScheme(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (Upper(*a) != Upper(*b))
            return false;
        // Both characters are equal here, so testing one for the end is enough: "http" and "HTTPS"
        // already differ at the fifth character, and neither string is read past its end.
        if (*a == '\0')
            return true;
    }
}

}  // namespace

int mxGenericConnection_register(const char* scheme, const char* className)
{
    if (!scheme)
        return -1;
    // Pairs fill from the front and are emptied only all together, so no duplicate can lie behind
    // the first empty pair.
    for (SchemePair& pair : g_connectors.pairs) {
        if (!pair.scheme) {
            pair.scheme = scheme;
            pair.className = className;
            return 0;
        }
        if (SameScheme(pair.scheme, scheme)) {
            mxTrace_error("mxGenericConnection: Error!! %s is already registered.\n", scheme);
            return -1;
        }
    }
    mxTrace_error("mxGenericConnection: Could not register. table is over.");
    return -1;
}

const char* mxGenericConnection_lookup(const char* scheme)
{
    if (!scheme)
        return nullptr;
    for (const SchemePair& pair : g_connectors.pairs) {
        if (pair.scheme && SameScheme(pair.scheme, scheme))
            return pair.className;
    }
    return nullptr;
}

void mxGenericConnection_clear()
{
    for (SchemePair& pair : g_connectors.pairs)
        pair = SchemePair{};
}

int mxURLChecker_registerClassName(const char* className)
{
    if (!className) {
        mxTrace_error(
            "mxURLChecker: Invalid parameter passed to mxURLChecker_registerClassName() - "
            "className is NULL.\n");
        return -1;
    }
    if (g_connectors.urlChecker)
        mxTrace_warn("mxURLChecker: Overwrite %s with %s.", className, g_connectors.urlChecker);
    g_connectors.urlChecker = className;
    return 0;
}

const char* mxURLChecker_getClassName()
{
    return g_connectors.urlChecker;
}

void mxURLChecker_clear()
{
    g_connectors.urlChecker = nullptr;
}

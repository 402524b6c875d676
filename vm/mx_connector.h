// Connector schemes: which Java class implements the connections of a URL
// scheme ("http", "socket", "btspp", ...), filled by the extension modules at
// VM start and read by the Java side when a MIDlet opens a connection. Also
// the class name of the URL checker the Java side instantiates.
#pragma once

constexpr int kMxGenericConnectionSlots = 20;

// 0, or -1 when the scheme is registered already or the table is full. The
// table keeps both pointers: they must stay valid for the rest of the run.
int mxGenericConnection_register(const char* scheme, const char* className);
// The class name, or null. Schemes compare without regard to ASCII case.
const char* mxGenericConnection_lookup(const char* scheme);
void mxGenericConnection_clear();

// 0, or -1 for a null name. A second registration replaces the first.
int mxURLChecker_registerClassName(const char* className);
const char* mxURLChecker_getClassName();
void mxURLChecker_clear();

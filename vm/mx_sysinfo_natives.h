// Small natives through which system classes read facts about the device and
// the run: screen geometry and colours (com/moltra/util/SystemProperties),
// option strings (com/moltra/micro/SystemOption), the trace log
// (com/moltra/util/SystemLog), the extension-library initializer, the
// connector-scheme table and URL checker, and the application properties
// that several classes read through one native body.
//
// VM execution thread only.
#pragma once

// The method name of the (String) String native through which
// RecordStore, SecurityManagerImpl and PushRegistryStorage reach the
// application-property body (AppProperties has its getProperty).
extern const char mxAppPropertyNative_methodName[];

// String (String key): the attribute of the running suite's descriptors
// (the JAD's value first), null when absent.
void mxAppPropertyNative_get();

void mxSysInfoNatives_register();

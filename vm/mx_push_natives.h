// Natives of the push registry classes jp/co/ornix/cldc/io/j2me/
// PushRegistryStorage and PushConnectionInfo. They hand every request to the
// porting layer's push calls (zv_push.h); for a listing and a query the
// porting layer calls back into this unit (KmPushInfoAddMatch,
// KmPushInfoSetFields, declared there) while it walks its store. The
// class's application-property lookup shares the body of the other
// application-property natives (mx_sysinfo_natives.h).
#pragma once

// Registers them with the kit.
void mxPushNatives_registerNatives();

// A call the system needs that nothing provides here (a platform function,
// a porting-layer entry, a run service the program did not fill) is never
// passed over silently: the caller reports it with this one trace line,
// "[ERROR][<caller>]<call> not provided", then answers its failure value.
#pragma once

void ReportNotProvided(const char* caller, const char* call);

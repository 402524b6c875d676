// Natives of the MIDP 2.0 security classes: permission states, prompts and
// the permission list (handed to the porting layer's permission module),
// implementation class names, the suite's declared attributes and trust,
// and the package check that keeps system classes to system callers.
// VM execution thread only.
#pragma once

// Registers them with the kit.
void mxSecurityNatives_registerNatives();

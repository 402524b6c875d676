// The vector-graphics kit's platform layer borrows an lcdui Graphics as its
// drawing target: KmGemRenderBegin describes the Graphics' native context as
// a render target, KmGemRenderEnd gives it back. One render at a time; both
// run on the VM execution thread inside a native call.
#pragma once

#include "zv_graphics.h"

#include <vmkit/vmkit.h>

// graphics is a handle (the address of a slot holding the Graphics). 1 when
// the target was filled and the render begun; 0 when refused (each refusal
// but a failed description is written to the kit's log).
int KmGemRenderBegin(const VmkitObject* graphics, ZVT_RenderTarget* target);
// Ends the render begun with KmGemRenderBegin; misuse is written to the
// kit's log and changes nothing. Nothing is released in the porting layer.
void KmGemRenderEnd(const VmkitObject* graphics);

// The 3D engine's start and stop, which the program hands to the VM
// (mxVm_setM3gEngine) so that every run starts and ends the engine.
#pragma once

// 1 when the engine runs, 0 when it cannot.
int M3gEngine_start();
void M3gEngine_stop();

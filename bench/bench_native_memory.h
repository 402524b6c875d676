// Native memory of the VM for benchmarks of porting-layer code: one large
// area, set up once, from which KmMemAllocPointer serves every request.
#pragma once

void BenchUseNativeMemory();

/*
 * Holds one process-wide atomic flag, which starts out as 1.
 */
#include "kjava_suspend.h"

std::atomic<int32_t> kjava_suspendAllowed{1};

/*
 * Passes start and stop straight through to the engine library.
 */
#include "m3g_engine_start.h"

#include <m3g/m3g_engine.h>

int M3gEngine_start()
{
    return m3gEngine_init();
}

void M3gEngine_stop()
{
    m3gEngine_shutdown();
}

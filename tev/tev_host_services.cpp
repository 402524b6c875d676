/*
 * Keeps one process-wide copy of the host's callback table and looks up the entry on each call, so
 * a table installed later takes effect at once.
 */
#include "tev_host_services.h"

#include "utils/not_provided.h"

namespace {

// Process configuration, set once by the program: not VM-side state.
TevHostServices g_services{};

}  // namespace

void TevHost_setServices(const TevHostServices& services)
{
    g_services = services;
}

const TevHostServices& TevHost_services()
{
    return g_services;
}

int TevHost_gameKeyStates()
{
    if (g_services.gameKeyStates)
        return g_services.gameKeyStates();
    ReportNotProvided("tev", "KeyMap_GetGameKeyStates");
    return 0;
}

void TevHost_gameActions(int* table)
{
    if (g_services.gameActions) {
        g_services.gameActions(table);
        return;
    }
    // Nothing is written, so the caller's table keeps its earlier contents.
    ReportNotProvided("tev", "KeyMap_GetGameActions");
}

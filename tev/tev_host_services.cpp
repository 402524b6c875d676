#include "tev_host_services.h"

namespace {

// Set once by the program before any VM run; lives for the process.
TevHostServices g_hostServices{};

}  // namespace

void tev_setHostServices(const TevHostServices& services)
{
    g_hostServices = services;
}

const TevHostServices& tev_hostServices()
{
    return g_hostServices;
}

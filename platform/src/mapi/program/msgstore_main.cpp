// The device's messaging store program ("\Windows\msgstore.exe"): one per
// device, it loads the SMS rule clients and hands them every SMS the radio
// delivers into the inbox, on its own thread, until it is ended.
#include "mapi/rule_host.h"

#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    HANDLE running = CreateMutexW(nullptr, FALSE, u"MessagingStoreRunning");
    if (!running) {
        std::fprintf(stderr, "msgstore: cannot start (error %lu)\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "msgstore: the messaging store of this device runs already\n");
        return 0;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "msgstore: cannot join COM\n");
        return 1;
    }
    platform::mapi::RuleHost host;
    const int clients = host.Load();
    std::printf("msgstore: %d SMS rule client%s loaded; waiting for messages\n", clients, clients == 1 ? "" : "s");
    std::fflush(stdout);
    // Deliveries are looked for as often as the radio looks for PDUs.
    for (;;) {
        if (host.ProcessArrivals() > 0)
            std::fflush(stdout);
        Sleep(20);
    }
}

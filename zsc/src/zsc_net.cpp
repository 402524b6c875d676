#include "zsc_net.h"

#include "kve_run_services.h"
#include "zsc_conn_manager.h"
#include "zsc_socket_env.h"

#include "utils/not_provided.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstring>

bool ZscNet_testLoopRuns()
{
    const KveRunServices& services = kve_runServices();
    if (!services.testLoopMode) {
        ReportNotProvided("zsc", "testLoopMode");
        return false;
    }
    return services.testLoopMode() != 0;
}

bool ZscNet_takeReferences(const char* function, const char* connectionFailure, const char* environmentFailure)
{
    if (!cJConnManager::openConnection()) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s", connectionFailure);
        cJConnManager::closeConnection(false);
        return false;
    }
    if (!cJWinSocketEnv::init()) {
        TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "%s", environmentFailure);
        cJWinSocketEnv::fini(false);
        cJConnManager::closeConnection(false);
        return false;
    }
    return true;
}

void ZscNet_giveReferences()
{
    cJConnManager::closeConnection(false);
    cJWinSocketEnv::fini(false);
}

bool ZscNet_checkConnection()
{
    if (cJConnManager::getStatus() != kConnMgrStatusDisconnected)
        return true;
    return cJConnManager::reconnect() != 0;
}

bool ZscNet_deviceAddress(in_addr* address)
{
    // A name longer than this is no name the hosts table holds.
    char name[256] = {};
    if (gethostname(name, sizeof name) == SOCKET_ERROR)
        return false;
    hostent* host = gethostbyname(name);
    if (!host || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return false;
    std::memcpy(&address->s_addr, host->h_addr_list[0], 4);
    return true;
}

std::string ZscNet_dottedText(in_addr address)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            text += '.';
        text += std::to_string(bytes[i]);
    }
    return text;
}

int32_t ZscNet_copyText(const std::string& text, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    int32_t count = std::min<int32_t>(size, static_cast<int32_t>(text.size()));
    std::memcpy(buffer, text.data(), static_cast<size_t>(count));
    return count;
}

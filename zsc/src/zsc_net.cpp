#include "zsc_net.h"

#include "kve_run_services.h"
#include "zsc_conn_manager.h"
#include "zsc_socket_env.h"

#include "utils/not_provided.h"
#include "utils/trace_log.h"

bool ZscNet_testLoopRuns()
{
    const KveRunServices& services = kve_runServices();
    if (!services.testLoopMode) {
        ReportNotProvided("zsc", "testLoopMode");
        return false;
    }
    return services.testLoopMode() != 0;
}

bool ZscNet_takeReferences(const char* function, const char* connectionFailure,
                           const char* environmentFailure)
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

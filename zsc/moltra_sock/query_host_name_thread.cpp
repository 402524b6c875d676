/*
 * Looks one host name up on its own thread and turns the outcome into a single queue event. A
 * CppException from the name check or the lookup is logged and becomes the failed result, so both
 * paths meet at the one notification.
 */
#include "query_host_name_thread.h"

#include "ipv4_address.h"
#include "km_notifiers.h"
#include "zv_network.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

namespace {

const char kSource[] = "zsc/CQueryHostNameThread";

}  // namespace

CQueryHostNameThread::CQueryHostNameThread(const std::string& hostName)
    : CJavaThread("CQueryHostNameThread", 4096, true), hostName(hostName)
{
}

CQueryHostNameThread::~CQueryHostNameThread() = default;

int CQueryHostNameThread::liveCount()
{
    return ReportingObject::Count(ReportingObject::Kind::HostNameQuery);
}

void CQueryHostNameThread::run()
{
    int32_t result = ZV_UDP_QUERY_RESOLVED;
    try {
        // A name with a NUL inside would be looked up cut short.
        if (hostName.find('\0') != std::string::npos)
            throw IllegalArgumentException(u"the name holds a NUL");
        IPv4Address address;
        // Only whether this throws counts: the address goes with the local object, and result
        // keeps the success value it started with.
        address.OpenHostAddr(hostName.c_str());
    } catch (const CppException& e) {
        ErrorReport report(TRACE_ERROR, "CQueryHostNameThread::run", __LINE__, kSource);
        report << "gethostbyname("
               << "\"" << hostName.c_str() << "\""
               << ") failed, " << e;
        result = ZV_UDP_QUERY_FAILED;
    }
    KmNotifyUdpQueryEvent(result);
}

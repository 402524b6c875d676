// A one-shot thread that tells whether a host name (or dotted address)
// resolves, off the VM thread: it posts 1 or 0 to the host-name query queue
// and deletes itself. The address itself is not reported.
#pragma once

#include "reporting_object.h"

#include "utils/java_thread.h"

#include <string>

class CQueryHostNameThread : public CJavaThread {
public:
    explicit CQueryHostNameThread(const std::string& hostName);
    ~CQueryHostNameThread() override;

    // Objects alive in the process (tests).
    static int liveCount();

    std::string hostName;

protected:
    void run() override;
    void finalize() override {}

private:
    ReportingObject counted_{ReportingObject::Kind::HostNameQuery};
};

// The connection objects whose threads report into the VM's event queues:
// client sockets, datagrams, secure sockets and host-name lookups. Each
// holds a ReportingObject, which counts it from its construction to the end
// of its destruction; an object is destroyed only after its thread's last
// report. The end of a VM run waits until none is left before the run's
// event queues go.
#pragma once

#include <windows.h>

class ReportingObject {
public:
    enum class Kind { Socket, Datagram, SecureSocket, HostNameQuery };

    explicit ReportingObject(Kind kind);
    ~ReportingObject();
    ReportingObject(const ReportingObject&) = delete;
    ReportingObject& operator=(const ReportingObject&) = delete;

    // Objects of the kind alive now.
    static int Count(Kind kind);
    // Waits until no object of any kind is left, at most milliseconds: the
    // number still alive then (0 when all are gone).
    static int WaitForNone(DWORD milliseconds);
    // Tests: called as a wait begins while objects are still alive, with
    // their number. None by default.
    static void SetWaitHook(void (*hook)(int alive));

private:
    const Kind kind_;
};

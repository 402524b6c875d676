// The connection objects whose threads report into the VM's event queues:
// client sockets, datagrams, secure sockets and host-name lookups. Each
// holds a ReportingObject, which counts it from its construction to the end
// of its destruction; an object is destroyed only after its thread's last
// report. The end of a VM run waits until none of the run's is left before
// the run's event queues go.
#pragma once

#include <windows.h>

class ReportingObject {
public:
    enum class Kind { Socket, Datagram, SecureSocket, HostNameQuery };

    explicit ReportingObject(Kind kind);
    ~ReportingObject();
    ReportingObject(const ReportingObject&) = delete;
    ReportingObject& operator=(const ReportingObject&) = delete;

    // Objects of the kind alive now, of every run.
    static int Count(Kind kind);
    // Ends the run: waits until no object made since the last end is left,
    // at most milliseconds, and returns the number still alive then (0 when
    // all are gone). Those are not waited for again: a stuck one delays the
    // end of its own run only.
    static int EndRun(DWORD milliseconds);
    // Tests: called as a wait begins while objects are still alive, with
    // their number. None by default.
    static void SetWaitHook(void (*hook)(int alive));

private:
    const Kind kind_;
    const unsigned run_;
};

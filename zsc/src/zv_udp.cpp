// The datagram entry points: a datagram connection is a loop thread object
// (cJUDPSocketThread) found by its handle. Opens take the data
// connection and the socket environment unless the VM runs the test loop;
// sends run here, binding, receiving and closing on the loop thread; results
// come back as datagram events.
#include "zv_network.h"

#include "judp_socket.h"
#include "km_notifiers.h"
#include "query_host_name_thread.h"
#include "zsc_net.h"

#include "utils/exceptions.h"
#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// Only handles given out and not closed yet find an object.
cJUDPSocketThread* Find(int32_t handle)
{
    return cJUDPSocketThread::find(handle);
}

// Takes the handle out of the lookup and returns its object, after which Find no longer answers
// it. ZvUdpClose uses this so that only one close gets the object.
cJUDPSocketThread* Forget(int32_t handle)
{
    return cJUDPSocketThread::withdraw(handle);
}

// Traces and returns the error code in one step, so callers can write it in their return
// statement. The format must take exactly one int.
int32_t Failure(const char* function, int line, const char* format, int value)
{
    TraceLog_PrintfA(TRACE_ERROR, function, line, false, true, format, value);
    return ZV_UDP_ERROR_OTHER;
}

int32_t UnknownHandle(const char* function, int line, int32_t handle)
{
    return Failure(function, line, "exit ZV_UDP_ERROR_OTHER / i == %d", handle);
}

}  // namespace

// Makes the object without starting its loop thread; the first ZvUdpConnect does that. The host
// text comes with its length, and a null host is accepted if the length is 0.
int32_t ZvUdpOpen(const char* host, int32_t length, int32_t port)
{
    THREAD_CHECK_VM_EXECUTION();
    if (length < 0 || (!host && length > 0)) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvUdpOpen", __LINE__, false, true, "bad host text, length %d", length);
        return ZV_INVALID_HANDLE;
    }
    if (!ZscNet_portValid(port, PortUse::AnyAllowed)) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvUdpOpen", __LINE__, false, true, "bad port %d", port);
        return ZV_INVALID_HANDLE;
    }
    // A test-loop run opens datagrams without the data connection.
    bool references = !ZscNet_testLoopRuns();
    // Whether references were taken is also passed to the object, so that the close gives back
    // only what this open took.
    if (references && !ZscNet_takeReferences("ZvUdpOpen", "openConnection returns ZV_INVALID_HANDLE",
                                             "init, returns ZV_INVALID_HANDLE"))
        return ZV_INVALID_HANDLE;
    auto* socket = new (std::nothrow) cJUDPSocket(host, static_cast<uint32_t>(length), port);
    auto* object = socket ? new (std::nothrow) cJUDPSocketThread(socket, references) : nullptr;
    if (!object) {
        // Reached when either allocation failed. If only the second did, the socket still belongs
        // to this function; if the first did, deleting null does nothing.
        delete socket;
        if (references)
            ZscNet_giveReferences();
        TraceLog_PrintfA(TRACE_ERROR, "ZvUdpOpen", __LINE__, false, true, "out of memory");
        return ZV_INVALID_HANDLE;
    }
    if (object->handle() == 0) {
        // From here on only the object is deleted, never the socket separately; the close does the
        // same.
        delete object;
        if (references)
            ZscNet_giveReferences();
        TraceLog_PrintfA(TRACE_ERROR, "ZvUdpOpen", __LINE__, false, true, "no handle free");
        return ZV_INVALID_HANDLE;
    }
    // Published last, so the failure paths above never have to withdraw a handle.
    object->publish();
    return object->handle();
}

int32_t ZvUdpConnect(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJUDPSocketThread* object = Find(handle);
    if (!object)
        return UnknownHandle("ZvUdpConnect", __LINE__, handle);
    // 0xFFFFFFFF marks an object whose loop thread has not been started. A later connect finds
    // another id and only posts the bind again.
    if (object->threadId == 0xFFFFFFFF && !object->startThread()) {
        KmNotifyUdpEvent(handle, ZV_UDP_EVENT_CONNECT, ZV_UDP_ERROR_OTHER);
        return ZV_UDP_ERROR_OTHER;
    }
    // ZV_NET_OK means the bind is queued, not done. A failed post answers an error without an
    // event, while a failed thread start above raises one too.
    if (!object->post(UDP_COMMAND_BIND, 0, 0))
        return Failure("ZvUdpConnect", __LINE__, "exit ZV_UDP_ERROR_OTHER / i == %d",
                       static_cast<int>(GetLastError()));
    return ZV_NET_OK;
}

int32_t ZvUdpSendTo(int32_t handle, const void* data, int32_t length, const char* host, int32_t hostLength,
                    int32_t port)
{
    THREAD_CHECK_VM_EXECUTION();
    cJUDPSocketThread* object = Find(handle);
    if (!object)
        return UnknownHandle("ZvUdpSendTo", __LINE__, handle);
    // Sends on the calling thread, so the send event is raised before this returns. A failed send
    // is seen only in that event's result, as the return value is ZV_NET_OK either way.
    int result = object->socket->sendTo(data, length, host, static_cast<uint32_t>(hostLength), port);
    KmNotifyUdpEvent(handle, ZV_UDP_EVENT_SEND, result);
    return ZV_NET_OK;
}

int32_t ZvUdpReceiveFrom(int32_t handle, void* buffer, int32_t size, char* addressBuffer, int32_t addressSize)
{
    THREAD_CHECK_VM_EXECUTION();
    cJUDPSocketThread* object = Find(handle);
    if (!object)
        return UnknownHandle("ZvUdpReceiveFrom", __LINE__, handle);
    if (size < 0 || (!buffer && size > 0))
        return Failure("ZvUdpReceiveFrom", __LINE__, "exit ZV_UDP_ERROR_OTHER / size == %d", size);
    // Set before the post, so the address buffer is in place when the loop takes the request. A
    // null buffer or a negative size counts as 0 bytes: a size of -5 becomes 0.
    object->setReceiveAddress(addressBuffer, addressBuffer ? static_cast<uint32_t>(std::max(addressSize, 0)) : 0);
    if (!object->post(UDP_COMMAND_RECEIVE, reinterpret_cast<WPARAM>(buffer), static_cast<LPARAM>(size)))
        return Failure("ZvUdpReceiveFrom", __LINE__, "exit ZV_UDP_ERROR_OTHER / i == %d",
                       static_cast<int>(GetLastError()));
    return ZV_NET_OK;
}

int32_t ZvUdpGetLocalAddress(int32_t handle, char* buffer, int32_t size)
{
    THREAD_CHECK_VM_EXECUTION();
    if (!Find(handle))
        return UnknownHandle("ZvUdpGetLocalAddress", __LINE__, handle);
    in_addr own;
    // The address is looked up last in this chain, so own is read below only after it has been
    // filled.
    if (!buffer || size < 0 || !ZscNet_deviceAddress(&own))
        return Failure("ZvUdpGetLocalAddress", __LINE__, "exit ZV_UDP_ERROR_OTHER / local address length == %d",
                       size);
    return ZscNet_copyText(ZscNet_dottedText(own), buffer, size);
}

int32_t ZvUdpGetLocalPort(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    cJUDPSocketThread* object = Find(handle);
    if (!object)
        return UnknownHandle("ZvUdpGetLocalPort", __LINE__, handle);
    int port = object->socket->localPort();
    // Zero is treated like an error: a socket without a port yet answers failure, not port 0.
    if (port <= 0)
        return Failure("ZvUdpGetLocalPort", __LINE__, "exit ZV_UDP_ERROR_OTHER / port == %d", port);
    return port;
}

// The handle is ignored, so the answer is the same for an open, closed or unknown one. The maximum
// length below works alike.
int32_t ZvUdpGetNominalLength(int32_t)
{
    THREAD_CHECK_VM_EXECUTION();
    return ZV_UDP_NOMINAL_LENGTH;
}

int32_t ZvUdpGetMaximumLength(int32_t)
{
    THREAD_CHECK_VM_EXECUTION();
    return ZV_UDP_MAXIMUM_LENGTH;
}

int32_t ZvUdpClose(int32_t handle)
{
    THREAD_CHECK_VM_EXECUTION();
    // Withdrawn first, so a second close finds nothing and cannot give the references back again.
    cJUDPSocketThread* object = Forget(handle);
    if (!object)
        return UnknownHandle("ZvUdpClose", __LINE__, handle);
    // Read while the object is still in this function's hands; below it is deleted or left to its
    // loop thread.
    if (object->tookReferences)
        ZscNet_giveReferences();
    if (object->threadId == 0xFFFFFFFF) {
        // Never connected: no loop thread to close it, so it closes here and
        // its close event still comes.
        int result = object->socket->close();
        // The close result was saved beforehand and the event needs only that and the handle, so
        // the object can go first.
        delete object;
        KmNotifyUdpEvent(handle, ZV_UDP_EVENT_CLOSE, result);
        return ZV_NET_OK;
    }
    // The close is marked on the object before the message is posted, and the object is not
    // touched here after the post.
    object->requestClose();
    if (!object->post(UDP_COMMAND_CLOSE, 0, 0))
        return Failure("ZvUdpClose", __LINE__, "exit ZV_UDP_ERROR_OTHER / i == %d",
                       static_cast<int>(GetLastError()));
    return ZV_NET_OK;
}

// Always answers ZV_NET_OK; failures come as a query event. The name is copied into a string, so
// the query does not depend on the caller's memory. A null name or a length of 0 or less is
// queried as an empty text.
int32_t ZvUdpQueryHostName(const char* name, int32_t length)
{
    THREAD_CHECK_VM_EXECUTION();
    std::string text = name && length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
    auto* query = new (std::nothrow) CQueryHostNameThread(text);
    if (!query) {
        KmNotifyUdpQueryEvent(ZV_UDP_QUERY_FAILED);
        return ZV_NET_OK;
    }
    try {
        // After a successful start the query is not touched or deleted here. Only a start that
        // throws leaves it to this function.
        query->start(JAVA_THREAD_START_RUNNING);
    } catch (const CppException&) {
        // Traced by the thread class. The query still gets its answer, or the
        // Java side would wait for it for ever.
        delete query;
        KmNotifyUdpQueryEvent(ZV_UDP_QUERY_FAILED);
    }
    return ZV_NET_OK;
}

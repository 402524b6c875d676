// The process's one connection-manager connection: brings the data
// connection up for the configured destination network, releases it,
// reports its status and answers the proxy to use. Results and trace lines
// report failures; nothing here throws. No lock: the porting layer's wrapper
// serialises connection attempts.
#pragma once

#include <windows.h>

#include <string>

struct ConnMgrDestNetEntry {
    const WCHAR* name;
    GUID guid;
    DWORD proxyFlags;
};

// The table row whose name equals name exactly; nullptr (with an error line)
// for any other name.
const ConnMgrDestNetEntry* ConnMgrDestNetTable_GetEntry(const std::u16string& name);

class OtaConnMgr {
public:
    OtaConnMgr() = default;
    // Releases a held connection.
    ~OtaConnMgr();
    OtaConnMgr(const OtaConnMgr&) = delete;
    OtaConnMgr& operator=(const OtaConnMgr&) = delete;

    static OtaConnMgr& GetInstance();

    // 1 connected (or already connected), 0 failed.
    int Init();
    // 1 (also when nothing is held), 0 when the connection manager failed.
    int Release();
    // The connection manager's status of the held connection, 0 when the
    // query fails.
    DWORD GetStatus();
    // Forgets the held connection without releasing it and connects anew.
    int Reinit();
    std::u16string getProxy();

    HANDLE m_hConnection = nullptr;
};

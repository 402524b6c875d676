// The queue of install and delete notifications, kept in the file
// "notify_record" of the installation folder so that a report that cannot
// be delivered now is sent with the next ones. One line per report:
// URL TAB status line TAB failed attempts CR LF.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct NotifyEntry {
    std::string url;
    std::string status;  // a row of the OTA status table, e.g. "900 Success"
    int failures = 0;
};

class NotifyRecorder {
public:
    // Reads the file once: a missing file is created empty; a file that
    // cannot be read is left as it is, and this queue will not save over it.
    bool Load();
    // Writes the queue to a new file, flushed, that then replaces the old.
    bool Save();
    // Queues a report (the URL trimmed of blanks; an empty one is ignored). A
    // URL or status line holding TAB, CR or LF is refused with a trace.
    void Add(const std::string& url, const std::string& status);
    // Posts every queued report in order; delivered ones leave the queue,
    // the others stay with their count raised.
    void SendQueuedNotifies(DWORD timeout);

    const std::vector<NotifyEntry>& Entries() const { return m_entries; }
    static std::u16string FilePath();

private:
    std::vector<NotifyEntry> m_entries;
    bool m_loaded = false;
    // The file exists but could not be read: saving would lose it.
    bool m_keepFile = false;
};

// The process's queue, loaded on first use.
NotifyRecorder& NotifyRecorder_Instance();
void NotifyRecorder_Queue(const std::string& url, const std::string& status);
void NotifyRecorder_Add(const std::string& url, const std::string& status);
void NotifyRecorder_SendQueued(DWORD timeout);
bool NotifyRecorder_Load();
bool NotifyRecorder_Save();

#include "ovms_commit_journal.h"

#include "ovfs.h"
#include "ovfs_internal.h"
#include "ovms_file.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <kjava_fs.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const char kJournal[] = "gfs://java/commit.jnl";
const char kIndex[] = "gfs://java/suites.idx";
const char kIndexCopy[] = "gfs://java/suites.idx.old";
const char kFolder[] = "gfs://java/";

OvmsCommitStepHook g_stepHook = nullptr;
int g_step = 0;
std::string g_text;  // the journal as written, for the completion mark

bool ReadWhole(const char* uri, std::vector<uint8_t>& out)
{
    OVFS_Stat st{};
    if (ovfs_stat2(uri, &st) != 0)
        return false;
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    int h = ovfs_open(uri, &mode);
    if (h < 0)
        return false;
    out.resize(st.size);
    const int size = static_cast<int>(st.size);
    const bool ok = size == 0 || ovfs_read(h, out.data(), size) == size;
    ovfs_close(h);
    return ok;
}

bool Save(const char* uri, const std::string& text)
{
    const bool ok = ovms_file_replace(uri, text.data(), static_cast<int>(text.size())) == OvmsReplaceResult::Ok;
    ovms_journal_step();
    return ok;
}

void RemoveIfPresent(const std::string& uri)
{
    if (ovms_file_exists(uri.c_str()))
        ovfs_remove(uri.c_str());
}

// A journal names only files of the storage folder, each on a line of its
// own; anything else means the journal is not ours to act on.
bool Acceptable(const std::string& uri)
{
    return uri.rfind(kFolder, 0) == 0 && uri.find("..") == std::string::npos && uri.find('\r') == std::string::npos;
}

}  // namespace

void ovms_journal_setStepHook(OvmsCommitStepHook hook)
{
    g_stepHook = hook;
    g_step = 0;
}

void ovms_journal_step()
{
    ++g_step;
    if (g_stepHook != nullptr)
        g_stepHook(g_step);
}

bool ovms_journal_begin(const std::vector<OvmsCommitTarget>& targets)
{
    // The journal comes first: a journal without the index copy means the
    // index was not touched yet.
    g_text.clear();
    for (const OvmsCommitTarget& t : targets)
        g_text += std::string(t.existed ? "K " : "N ") + t.uri + "\n";
    if (!Save(kJournal, g_text)) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_journal_begin", __LINE__, false, true, "the journal write failed");
        RemoveIfPresent(kJournal);
        return false;
    }
    std::vector<uint8_t> index;
    if (!ReadWhole(kIndex, index) ||
        ovms_file_replace(kIndexCopy, index.data(), static_cast<int>(index.size())) != OvmsReplaceResult::Ok) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_journal_begin", __LINE__, false, true, "the index copy failed");
        ovms_journal_end();
        return false;
    }
    ovms_journal_step();
    return true;
}

bool ovms_journal_markCommitted()
{
    return Save(kJournal, g_text + "C\n");
}

void ovms_journal_end()
{
    // The copy goes first: a journal without its copy is still understood,
    // a copy without its journal would be left for the sweep.
    RemoveIfPresent(kIndexCopy);
    RemoveIfPresent(kJournal);
    g_text.clear();
}

void ovms_journal_recover()
{
    ovms_file_recover(kJournal);
    std::vector<uint8_t> bytes;
    if (!ReadWhole(kJournal, bytes))
        return;
    std::vector<OvmsCommitTarget> targets;
    bool committed = false;
    std::string text(bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "C") {
            committed = true;
        } else if (line.size() > 2 && (line[0] == 'K' || line[0] == 'N') && line[1] == ' ' &&
                   Acceptable(line.substr(2))) {
            targets.push_back({line.substr(2), line[0] == 'K'});
        } else {
            TraceLog_PrintfA(TRACE_ERROR, "ovms_journal_recover", __LINE__, false, true,
                             "commit journal damaged, left as it is: '%s'", line.c_str());
            return;
        }
    }
    if (committed) {
        // The new index is in place: what the commit set aside goes.
        for (const OvmsCommitTarget& t : targets)
            if (t.existed)
                RemoveIfPresent(t.uri + ".bak");
    } else {
        // The commit did not get to its index: the old files and the old
        // index come back, and what the commit made goes.
        for (const OvmsCommitTarget& t : targets) {
            const std::string backup = t.uri + ".bak";
            if (t.existed) {
                if (ovms_file_exists(backup.c_str())) {
                    RemoveIfPresent(t.uri);
                    ovfs_rename(backup.c_str(), t.uri.c_str());
                }
            } else {
                RemoveIfPresent(t.uri);
            }
        }
        if (ovms_file_exists(kIndexCopy)) {
            RemoveIfPresent(std::string(kIndex) + ".rdy");
            RemoveIfPresent(std::string(kIndex) + ".new");
            ovfs_gfs_replace(kIndexCopy, kIndex);
        }
    }
    TraceLog_PrintfA(TRACE_WARN, "ovms_journal_recover", __LINE__, false, true,
                     "an interrupted suite commit was %s", committed ? "completed" : "taken back");
    ovms_journal_end();
}

void ovms_journal_sweep()
{
    if (ovms_file_exists(kJournal))
        return;  // a damaged journal is left as it is, and so is what it names
    char folder[260];
    if (kjava_fs_toNativePath("gfs://java", folder) == 0)
        return;
    std::vector<std::string> leftovers;
    if (KJavaFsDirListing* listing = kjava_fs_openDir(folder)) {
        auto endsWith = [](const std::string& name, const char* tail) {
            const size_t n = std::strlen(tail);
            return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
        };
        while (const char* entry = kjava_fs_readDir(listing)) {
            std::string name(entry);
            for (char& c : name)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (endsWith(name, ".tmp") || endsWith(name, ".new") || endsWith(name, ".bak") ||
                name == "suites.idx.old")
                leftovers.push_back(entry);
        }
        kjava_fs_closeDir(listing);
    }
    OvmsFileLock lock;  // no replacement of another program is under way
    for (const std::string& name : leftovers) {
        const std::string uri = std::string(kFolder) + name;
        TraceLog_PrintfA(TRACE_WARN, "ovms_journal_sweep", __LINE__, false, true, "removing the leftover %s",
                         name.c_str());
        RemoveIfPresent(uri);
    }
}

OvmsInstallLock::OvmsInstallLock(Mode mode)
{
    mutex_ = CreateMutexW(nullptr, FALSE, u"Moltra.Install");
    if (mutex_ == nullptr)
        return;
    // An install waits a while for another one; it then goes on, as it did
    // before there was a lock. The recovery never waits.
    const DWORD result = WaitForSingleObject(mutex_, mode == Mode::Wait ? 60000 : 0);
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

OvmsInstallLock::~OvmsInstallLock()
{
    if (owned_)
        ReleaseMutex(mutex_);
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

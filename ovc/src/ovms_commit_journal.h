// The journal of a suite commit: which files the commit sets aside (renamed
// to "<uri>.bak") or creates, and a copy of the suite index as it was. It is
// written before the commit's first rename and marked complete once the new
// index is saved. A process that dies in between leaves the journal, and the
// next start of the storage (ovms_init) takes the commit back, or, when the
// index was saved, finishes it by dropping the set-aside files.
#pragma once

#include <string>
#include <vector>

struct OvmsCommitTarget {
    std::string uri;
    bool existed;  // set aside as "<uri>.bak" by the commit
};

// Copies the index aside and writes the journal; false when either could not
// be written (nothing has been moved then).
bool ovms_journal_begin(const std::vector<OvmsCommitTarget>& targets);
// The new index is saved: from here the commit holds.
bool ovms_journal_markCommitted();
// Drops the journal and the index copy once the set-aside files are gone.
void ovms_journal_end();
// Completes or takes back the commit a journal describes, and removes it.
void ovms_journal_recover();

// Removes what killed installs and writers leave in the storage folder and
// nothing owns: temporary files, unfinished replacements, set-aside files
// and index copies of no journal. Only after ovms_journal_recover, and only
// while no install runs (OvmsInstallLock).
void ovms_journal_sweep();

// Device-wide: held by the installer for the whole of an install. The
// recovery at a program's start acts only when it can take it, since the
// temporary files and the journal of an install running in another program
// are no leftovers.
class OvmsInstallLock {
public:
    enum class Mode { Wait, Try };
    explicit OvmsInstallLock(Mode mode);
    ~OvmsInstallLock();
    OvmsInstallLock(const OvmsInstallLock&) = delete;
    OvmsInstallLock& operator=(const OvmsInstallLock&) = delete;
    bool Owned() const { return owned_; }

private:
    void* mutex_ = nullptr;
    bool owned_ = false;
};

// Tests end a commit after any of its steps (each file write or rename).
typedef void (*OvmsCommitStepHook)(int step);
void ovms_journal_setStepHook(OvmsCommitStepHook hook);
void ovms_journal_step();

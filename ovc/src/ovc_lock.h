// The one process-wide lock of the suite storage, its file-system layer and
// its allocator. Their state is process-wide, and the manager's install and
// window threads and the VM's threads all reach it; every public entry holds
// this lock for the length of the call. It is recursive, so entries may call
// each other.
#pragma once

void ovc_lock();
void ovc_unlock();

class OvcLockGuard {
public:
    OvcLockGuard() { ovc_lock(); }
    ~OvcLockGuard() { ovc_unlock(); }
    OvcLockGuard(const OvcLockGuard&) = delete;
    OvcLockGuard& operator=(const OvcLockGuard&) = delete;
};

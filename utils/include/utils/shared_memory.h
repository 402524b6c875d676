// A named page-file mapping shared between the programs (the ROM extension
// image). The process that creates the mapping finds it zero-filled and
// fills it; later users find existed() true and use that content. There is
// no mutex: the creator fills the memory before other users map it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class SharedMemory {
public:
    // Fills a newly created mapping; view is writable, size bytes long.
    using Loader = std::function<void(void* view, DWORD size)>;

    // Throws IOException when the mapping cannot be created.
    SharedMemory(const std::u16string& name, DWORD size);
    SharedMemory(const std::u16string& name, DWORD size, const Loader& loader);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Maps a writable view of the whole mapping; null on failure. No lock is
    // taken.
    void* Lock();
    void Unlock(void* view);
    bool Existed() const { return existed; }
    DWORD GetSize() const { return size; }

    HANDLE m_hFile = nullptr;
    DWORD size = 0;
    std::u16string name;
    bool existed = false;
};

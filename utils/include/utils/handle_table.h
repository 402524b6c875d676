// Numbers that stand for objects where an interface carries a handle in an
// int32 (the natives' handles, the VM's connection events). An object's
// address does not fit there on every machine, and a stale or made-up
// address would be used as an object; a number is only ever looked up.
//
// A handle is a number from 1 to INT32_MAX: never 0 or -1 (the natives'
// "none") and never negative. Numbers are handed out in turn, so a number is
// taken again only after every other one has been, and never while it is
// still held: an event that arrives late for a closed handle finds nothing
// rather than a newer object.
//
// A handle goes through three states. Reserved, it is held by its object but
// finds nothing (an object still being set up, or one closed whose threads
// still report with its number); published, Find answers its value;
// released, the number is free. Every call takes the table's own lock, and
// none calls out while holding it.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

template <typename Value>
class HandleTable {
public:
    // first: the number after which numbering starts (tests start near the
    // top to see the turn back to 1).
    explicit HandleTable(int32_t first = 0) : m_last(first) {}
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A new handle that finds nothing yet; 0 when every number is held.
    int32_t Reserve()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_entries.size() >= static_cast<size_t>(INT32_MAX))
            return 0;
        for (;;) {
            m_last = m_last == INT32_MAX ? 1 : m_last + 1;
            if (m_entries.emplace(m_last, Value{}).second)
                return m_last;
        }
    }

    // A new handle that finds value at once; 0 when every number is held.
    int32_t Add(Value value)
    {
        const int32_t handle = Reserve();
        if (handle != 0)
            Publish(handle, value);
        return handle;
    }

    // The reserved handle finds value from now on.
    void Publish(int32_t handle, Value value)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto entry = m_entries.find(handle);
        if (entry != m_entries.end())
            entry->second = value;
    }

    // The value the handle finds (Value{} for a handle that finds nothing).
    Value Find(int32_t handle) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto entry = m_entries.find(handle);
        return entry != m_entries.end() ? entry->second : Value{};
    }

    // The handle finds nothing from now on, its number still held; answers
    // what it found, so that of two closes only one gets the object.
    Value Withdraw(int32_t handle)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto entry = m_entries.find(handle);
        if (entry == m_entries.end())
            return Value{};
        Value found = entry->second;
        entry->second = Value{};
        return found;
    }

    // The handles that find a value now, in no particular order.
    std::vector<int32_t> Published() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<int32_t> handles;
        for (const auto& [handle, value] : m_entries) {
            if (value != Value{})
                handles.push_back(handle);
        }
        return handles;
    }

    // Frees the number (its object is gone).
    void Release(int32_t handle)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.erase(handle);
    }

private:
    mutable std::mutex m_lock;
    std::unordered_map<int32_t, Value> m_entries;
    int32_t m_last;
};

// The one handle table of the platform: numeric handles of one kind, taken
// from that kind's range (core/handle_ranges.h), mapped to what they name.
//
// HandleMap takes no lock of its own: its owner guards it with the lock that
// also guards the rest of its state. SharedHandleTable is the locked form for
// reference-counted objects: what it hands out outlives a close made while
// another thread still uses it, and the object of a closed handle is let go
// outside the lock, so its destructor may call the table again.
#pragma once

#include "core/handle_ranges.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::core {

// The numeric value of a handle; 0 for a pointer no 32-bit value can name
// (only possible where pointers are wider), which no table holds.
inline uint32_t HandleValue(const void* handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

template <class H>
H HandleOf(uint32_t value)
{
    return reinterpret_cast<H>(static_cast<uintptr_t>(value));
}

// The values of one kind's range as they are handed out: round the range,
// skipping live ones, so that a closed value comes back only after all the
// others and a stale handle does not soon name a new object.
class HandleValues {
public:
    explicit HandleValues(HandleKind kind) : range_(RangeOf(kind)), next_(range_.first) {}

    // A value for which `live` is false, 0 when all `liveCount` of the
    // range's values are live.
    template <class Live>
    uint32_t Next(size_t liveCount, Live live)
    {
        const uint64_t capacity = (uint64_t{range_.end} - range_.first + range_.step - 1) / range_.step;
        if (liveCount >= capacity)
            return 0;
        for (;;) {
            const uint32_t value = next_;
            next_ = uint64_t{next_} + range_.step >= range_.end ? range_.first : next_ + range_.step;
            if (!live(value))
                return value;
        }
    }

    void Restart() { next_ = range_.first; }

private:
    HandleRange range_;
    uint32_t next_;
};

template <class T>
class HandleMap {
public:
    using Entries = std::map<uint32_t, T>;

    explicit HandleMap(HandleKind kind) : values_(kind) {}

    // Adds the entry under a fresh value, 0 when every value of the range is
    // taken.
    uint32_t Add(T entry)
    {
        const uint32_t value = values_.Next(entries_.size(), [this](uint32_t v) { return entries_.count(v) != 0; });
        if (value)
            entries_.emplace(value, std::move(entry));
        return value;
    }

    T* Find(uint32_t value)
    {
        auto it = entries_.find(value);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const T* Find(uint32_t value) const
    {
        auto it = entries_.find(value);
        return it == entries_.end() ? nullptr : &it->second;
    }
    T* Find(const void* handle) { return Find(HandleValue(handle)); }
    const T* Find(const void* handle) const { return Find(HandleValue(handle)); }

    // Moves the entry out into `removed` (when given); false when the value
    // names nothing.
    bool Remove(uint32_t value, T* removed = nullptr)
    {
        auto it = entries_.find(value);
        if (it == entries_.end())
            return false;
        if (removed)
            *removed = std::move(it->second);
        entries_.erase(it);
        return true;
    }
    bool Remove(const void* handle, T* removed = nullptr) { return Remove(HandleValue(handle), removed); }

    // Every entry, taken out; values go on from where they were.
    Entries TakeAll() { return std::exchange(entries_, Entries{}); }

    // Empties the table and starts its values again from the first.
    void Reset()
    {
        entries_.clear();
        values_.Restart();
    }

    size_t Size() const { return entries_.size(); }
    typename Entries::iterator begin() { return entries_.begin(); }
    typename Entries::iterator end() { return entries_.end(); }
    typename Entries::const_iterator begin() const { return entries_.begin(); }
    typename Entries::const_iterator end() const { return entries_.end(); }

private:
    HandleValues values_;
    Entries entries_;
};

template <class T>
class SharedHandleTable {
public:
    explicit SharedHandleTable(HandleKind kind) : map_(kind) {}

    // 0 when the object is null or the range is full.
    uint32_t Insert(std::shared_ptr<T> object)
    {
        if (!object)
            return 0;
        std::lock_guard<std::mutex> guard(lock_);
        return map_.Add(std::move(object));
    }

    std::shared_ptr<T> Lookup(uint32_t value) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        const std::shared_ptr<T>* found = map_.Find(value);
        return found ? *found : nullptr;
    }
    std::shared_ptr<T> Lookup(const void* handle) const { return Lookup(HandleValue(handle)); }

    // The object if it is of that kind (T::Kind()), else nullptr.
    template <class U, class Kind>
    std::shared_ptr<U> LookupAs(uint32_t value, Kind kind) const
    {
        std::shared_ptr<T> object = Lookup(value);
        if (!object || object->Kind() != kind)
            return nullptr;
        return std::static_pointer_cast<U>(object);
    }
    template <class U, class Kind>
    std::shared_ptr<U> LookupAs(const void* handle, Kind kind) const
    {
        return LookupAs<U>(HandleValue(handle), kind);
    }

    // The removed object, nullptr when the value named nothing. The caller's
    // copy is the one let go last unless another thread still holds it.
    std::shared_ptr<T> Remove(uint32_t value)
    {
        std::shared_ptr<T> removed;
        std::lock_guard<std::mutex> guard(lock_);
        map_.Remove(value, &removed);
        return removed;
    }
    std::shared_ptr<T> Remove(const void* handle) { return Remove(HandleValue(handle)); }

    typename HandleMap<std::shared_ptr<T>>::Entries RemoveAll()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return map_.TakeAll();
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return map_.Size();
    }

private:
    mutable std::mutex lock_;
    HandleMap<std::shared_ptr<T>> map_;
};

}  // namespace platform::core

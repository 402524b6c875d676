// IWString: an interface over a wide buffer; RefStaticWString implements it
// over fixed memory the caller owns, without a terminator, and RefWString
// over a growable std::u16string the caller owns.
#pragma once

#include "utils/capabilities.h"

#include <windows.h>

#include <string>

class IWString : public IGetSizable, public IResizable {
public:
    virtual int GetLength() const = 0;
    virtual WCHAR* CharPtr(int index) const = 0;
    virtual WCHAR CharAt(int index) const = 0;
    virtual void Append(WCHAR c) = 0;
    virtual void Reserve(int n) = 0;
    virtual int CopyTo(int start, WCHAR* destination, int count) const = 0;

    int GetSize() const override { return GetLength(); }

protected:
    ~IWString() = default;
};

class RefStaticWString final : public IWString {
public:
    // length -1: the buffer's terminated length; capacity -1: the length.
    RefStaticWString(WCHAR* buffer, int capacity, int length);

    int GetLength() const override { return length_; }
    WCHAR* CharPtr(int index) const override { return buffer_ + index; }
    WCHAR CharAt(int index) const override { return buffer_[index]; }
    // Overflows throw IOException "buffer overflow" (111).
    void Append(WCHAR c) override;
    void Reserve(int n) override;
    void Resize(int n) override;
    int CopyTo(int start, WCHAR* destination, int count) const override;

    // The trace writers' appenders: they cut at the capacity, never throw.
    void AppendBounded(const WCHAR* source, int n);
    // Each byte widened as a signed 8-bit value.
    void AppendNarrowBounded(const char* source, int n);
    int GetCapacity() const { return capacity_; }
    // Moves the length back (never forward) without touching the units.
    void SetLength(int n)
    {
        if (n >= 0 && n < length_)
            length_ = n;
    }

private:
    WCHAR* buffer_;
    int capacity_;
    int length_;
};

class RefWString final : public IWString {
public:
    explicit RefWString(std::u16string& target) : target_(target) {}

    int GetLength() const override { return static_cast<int>(target_.size()); }
    WCHAR* CharPtr(int index) const override { return target_.data() + index; }
    WCHAR CharAt(int index) const override { return target_[static_cast<size_t>(index)]; }
    void Append(WCHAR c) override { target_.push_back(c); }
    void Reserve(int n) override;
    // Shortens, or pads with zero units.
    void Resize(int n) override;
    int CopyTo(int start, WCHAR* destination, int count) const override;

private:
    std::u16string& target_;
};

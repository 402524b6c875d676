// Small capability interfaces shared by byte arrays, wide buffers and
// streams. Objects are created and destroyed through their concrete class,
// never deleted through one of these interfaces.
#pragma once

#include <string>

class IDataOutputStream;
class IDataInputStream;

class IGetSizable {
public:
    virtual int GetSize() const = 0;

protected:
    ~IGetSizable() = default;
};

class IResizable {
public:
    virtual void Resize(int newSize) = 0;

protected:
    ~IResizable() = default;
};

class ISerializable {
public:
    virtual void Serialize(IDataOutputStream& out) const = 0;
    virtual void Deserialize(IDataInputStream& in) = 0;
    virtual int GetTypeId() const = 0;

protected:
    ~ISerializable() = default;
};

class IToStringable {
public:
    virtual std::u16string ToString() const = 0;

protected:
    ~IToStringable() = default;
};

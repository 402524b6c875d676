// One descriptor of the application-management library opened on a JAD
// image, in the process-wide Kams environment. The permission states read
// the suite's permission attributes through it at the start of a run.
#pragma once

#include "kams_jar.h"

#include <string>

class IByteArray;

class CZvAmsDesc {
public:
    // Opens the JAD; throws ZvAmsException ("KamsJadOpen failed" and the
    // library's error code) when it cannot be parsed.
    explicit CZvAmsDesc(const IByteArray& jad);
    // Closes the handle; a failure is traced, never thrown.
    ~CZvAmsDesc();
    CZvAmsDesc(const CZvAmsDesc&) = delete;
    CZvAmsDesc& operator=(const CZvAmsDesc&) = delete;

    // The attribute's value; empty when the descriptor lacks it. Other
    // failures throw ZvAmsException ("KamsDescriptorGetValue failed").
    std::string GetValue(int key) const;

private:
    KamsHandle handle_ = 0;
};

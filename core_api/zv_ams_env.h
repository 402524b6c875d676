// The process-wide allocation environment that the porting layer's
// descriptor object passes to the Kams calls. It allocates from the C
// library heap, so descriptors opened through it have no work-memory limit.
#pragma once

#include "mx_env.h"

#include "utils/exceptions.h"

#include <cstdint>

// Thrown when the Kams environment cannot be created; code is the
// environment's error code.
class ZvAmsException : public CppException {
public:
    ZvAmsException(const std::u16string& message, uint32_t code) : CppException(message), code(code) {}

    uint32_t code;
};

class CZvAmsEnv {
public:
    // Throws ZvAmsException when the environment cannot be created.
    CZvAmsEnv();
    // The same over other allocation callbacks (tests reach the failure
    // path through it).
    CZvAmsEnv(mxEnvAllocFunc alloc, mxEnvFreeFunc free);
    ~CZvAmsEnv();
    CZvAmsEnv(const CZvAmsEnv&) = delete;
    CZvAmsEnv& operator=(const CZvAmsEnv&) = delete;

    // The instance made before WinMain; its first member is the handle
    // callers pass to Kams.
    static CZvAmsEnv& GetInstance();

    mxEnv* handle = nullptr;  // 0 before creation and after destruction
};

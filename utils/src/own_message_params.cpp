#include "utils/own_message_params.h"

#include <mutex>
#include <set>
#include <utility>

namespace {

std::mutex& ParamsLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Registered (message, pointer) pairs; posts from other threads of this
// process register before they post, the window thread takes.
std::set<std::pair<UINT, WPARAM>>& Params()
{
    static auto* params = new std::set<std::pair<UINT, WPARAM>>;
    return *params;
}

}  // namespace

WPARAM OwnMessageParam_Add(UINT message, const void* pointer)
{
    const WPARAM param = reinterpret_cast<WPARAM>(pointer);
    std::lock_guard<std::mutex> guard(ParamsLock());
    Params().insert({message, param});
    return param;
}

bool OwnMessageParam_Holds(UINT message, WPARAM param)
{
    std::lock_guard<std::mutex> guard(ParamsLock());
    return Params().count({message, param}) != 0;
}

bool OwnMessageParam_Take(UINT message, WPARAM param)
{
    std::lock_guard<std::mutex> guard(ParamsLock());
    return Params().erase({message, param}) != 0;
}

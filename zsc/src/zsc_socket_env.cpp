/*
 * Counts users in one heap record: the first init makes it, the fini that reaches 0 deletes it.
 */
#include "zsc_socket_env.h"

namespace {

struct Environment {
    uint8_t ready = 1;
    uint32_t references = 0;
};

Environment* g_environment = nullptr;

}  // namespace

namespace cJWinSocketEnv {

int init()
{
    if (!g_environment)
        g_environment = new Environment;
    ++g_environment->references;
    return g_environment->ready;
}

void fini(bool force)
{
    if (!g_environment)
        return;
    if (g_environment->references > 0)
        --g_environment->references;
    // A forced fini at 3 references deletes the record too; the next init counts from 1.
    if (g_environment->references == 0 || force) {
        delete g_environment;
        g_environment = nullptr;
    }
}

bool exists()
{
    return g_environment != nullptr;
}

uint32_t references()
{
    return g_environment ? g_environment->references : 0;
}

}  // namespace cJWinSocketEnv

// Controller entry points that the player families (the registered players
// of mmapi_player.h and the tone players with their own list) answer alike.
// A family names how its players are found: a lock type held while the
// player is used and a Find(id) that answers the family's player or null, so
// that an id of another family's player is not found.
//
//   struct Family { using Guard = MyLock; static MyPlayer* Find(int32_t id); };
//   record.getState = MmapiEntries<Family>::Get<&MyPlayer::state>;
#pragma once

#include "zv_media.h"

#include <cstdint>

// The player id of a controller argument that may be a check handle
// (getDuration is called with either).
inline int32_t MmapiIdOf(int32_t idOrHandle)
{
    return idOrHandle > ZV_MEDIA_CHECK_HANDLE ? idOrHandle - ZV_MEDIA_CHECK_HANDLE : idOrHandle;
}

template <typename Family>
struct MmapiEntries {
    // A field of the player (state, volume, tempo, ...); -1 for an unknown id.
    template <auto Field>
    static int32_t Get(int32_t id)
    {
        typename Family::Guard guard;
        const auto* player = Family::Find(id);
        return player ? player->*Field : -1;
    }

    // A check handle carries no information beyond its player.
    static int32_t CheckGetInfo(int32_t handle, int32_t* a, int32_t* b)
    {
        typename Family::Guard guard;
        if (!Family::Find(handle - ZV_MEDIA_CHECK_HANDLE) || !a || !b)
            return -1;
        *a = 0;
        *b = 0;
        return 0;
    }

    // Closing a check handle destroys its player.
    template <int32_t (*Destroy)(int32_t)>
    static int32_t CheckClose(int32_t handle)
    {
        return Destroy(handle - ZV_MEDIA_CHECK_HANDLE);
    }
};

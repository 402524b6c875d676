// Controller entry points that the player families (the registered players
// of mmapi_player.h and the tone players with their own list) answer alike.
// A family names how its players are found: a lock type held while the
// player is used and a Find(id) that answers the family's player or null, so
// that an id of another family's player is not found.
//
//   struct Family { using Guard = MyLock; static MyPlayer* Find(int32_t id); };
//   record.getState = MmapiEntries<Family>::Get<&MyPlayer::state>;
//   return MmapiEntries<Family>::WithPlayer(id, [&](MyPlayer* p) { ... });
#pragma once

#include "zv_media.h"

#include <cstdint>
#include <type_traits>

// The player id of a controller argument that may be a check handle
// (getDuration is called with either).
inline int32_t MmapiIdOf(int32_t idOrHandle)
{
    return idOrHandle > ZV_MEDIA_CHECK_HANDLE ? idOrHandle - ZV_MEDIA_CHECK_HANDLE : idOrHandle;
}

template <typename Family>
struct MmapiEntries {
    // Calls op(player) with the family's player of the id, the family's lock
    // held from the look-up until op returns (the player's timers and engine
    // callbacks may otherwise free or change it meanwhile). An unknown id
    // answers Missing without calling op; an op that answers nothing (a
    // callback) is then just skipped.
    template <auto Missing = -1, typename Op>
    static auto WithPlayer(int32_t id, Op op)
    {
        typename Family::Guard guard;
        auto* player = Family::Find(id);
        using Result = decltype(op(player));
        if constexpr (std::is_void_v<Result>) {
            if (player)
                op(player);
        } else {
            return player ? op(player) : static_cast<Result>(Missing);
        }
    }

    // A field of the player (state, volume, tempo, ...); -1 for an unknown id.
    template <auto Field>
    static int32_t Get(int32_t id)
    {
        return WithPlayer(id, [](const auto* player) -> int32_t { return player->*Field; });
    }

    // A check handle carries no information beyond its player.
    static int32_t CheckGetInfo(int32_t handle, int32_t* a, int32_t* b)
    {
        return WithPlayer(handle - ZV_MEDIA_CHECK_HANDLE, [&](const auto*) {
            if (!a || !b)
                return -1;
            *a = 0;
            *b = 0;
            return 0;
        });
    }

    // Closing a check handle destroys its player.
    template <int32_t (*Destroy)(int32_t)>
    static int32_t CheckClose(int32_t handle)
    {
        return Destroy(handle - ZV_MEDIA_CHECK_HANDLE);
    }
};

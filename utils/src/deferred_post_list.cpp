/*
 * Holds messages filed under a trigger message and hands them back one per Take call, oldest first
 * for each trigger.
 */
#include "utils/wnd_msg_table.h"

size_t DeferredPostList::Add(DeferredPostList& list, UINT triggerMsg, const PostedMessage& post)
{
    list.posts_.push_back(DeferredPost{triggerMsg, post.hwnd, post.msg, post.wParam, post.lParam});
    return list.posts_.size();
}

bool DeferredPostList::Take(DeferredPostList& list, UINT msg, PostedMessage& out)
{
    for (auto it = list.posts_.begin(); it != list.posts_.end(); ++it) {
        if (it->triggerMsg != msg)
            continue;
        out = PostedMessage{it->hwnd, it->msg, it->wParam, it->lParam};
        // Copied to out first, because erase() invalidates the iterator; returning at once avoids
        // using it again.
        list.posts_.erase(it);
        return true;
    }
    return false;
}

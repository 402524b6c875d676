/*
 * Tests a container's child list, focus index, ownership and painting with a small container
 * subclass whose handler logs its events as strings. A test works on container_ and up to four
 * probe children, calls AddChildren or Forget to start from an empty log, and then compares the
 * events and the resulting state. The handler finds its log through g_containers, so a container
 * has to be entered there before an event reaches it and stay there until it is torn down.
 * Containers do not own their children's memory here: the fixture destroys the probes itself,
 * after the container.
 */
#include "tev_container.h"

#include "tev_array.h"
#include "tev_fixture.h"
#include "tev_scroll_bar.h"

#include <cstring>
#include <functional>
#include <map>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// A container subclass that records every event that reaches it ("code p1
// p2") and paints its children.
struct TestContainer {
    TevHandle handle;
    Strings events;
};
// The handler is a plain function that is given nothing but the event, so this map leads from the
// component's handle to its log. It holds bare pointers, also to containers local to a test, which
// must be destroyed before they go out of scope.
std::map<TevHandle, TestContainer*> g_containers;

// Logs first, so an event is recorded whether or not it is handled further. Paint stops here with
// 0; the rest goes to the container's default handler. A handle that is not in g_containers makes
// at() throw.
int32_t SubclassHandler(const TevEventRecord* event)
{
    g_containers.at(event->component)
        ->events.push_back(std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                           std::to_string(event->p2));
    if (event->code == TEV_EVENT_PAINT) {
        TevContainer_paintChildren(event->component, event->p1);
        return 0;
    }
    return TevContainer_defaultHandler(event);
}

// Makes the container by hand as a subclass would: allocate, lock, zero the record, then init on
// the locked record. The handle enters g_containers only after init, so init must not send this
// handler an event.
TevHandle CreateContainer(TestContainer* container)
{
    TevHandle handle = TevMem_allocHandle(TEV_CONTAINER_SIZE);
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_CONTAINER_SIZE);
    const int32_t made = TevContainer_init(handle, record, SubclassHandler, TevComponent_zeroKeyHandler,
                                           TevComponent_zeroPointerHandler, 0, 20);
    TevMem_unlockHandle(handle);
    EXPECT_EQ(made, 1);
    container->handle = handle;
    g_containers[handle] = container;
    return handle;
}

// The children are removed while the record is still locked and the map entry still exists,
// because removing them or leaving an owner sends events. The record is unlocked before its handle
// is freed, and the entry goes last.
void DestroyContainer(TestContainer* container)
{
    uint8_t* record = TevRecord_lockTagged(container->handle, 0, TEV_TAG_COMP);
    TevContainer_removeAllChildren(container->handle, record);
    TevContainer_fini(record);
    TevMem_unlockHandle(container->handle);
    TevMem_freeHandle(container->handle);
    g_containers.erase(container->handle);
}

class TevContainers : public TevStarted {
protected:
    void SetUp() override
    {
        TevStarted::SetUp();
        CreateContainer(&container_);
        for (ProbeComponent& child : children_)
            CreateProbe(&child);
    }
    void TearDown() override
    {
        // A test that destroys container_ itself sets the handle to TEV_NO_HANDLE, which keeps it
        // from being destroyed twice.
        if (container_.handle != TEV_NO_HANDLE)
            DestroyContainer(&container_);
        for (ProbeComponent& child : children_)
            DestroyProbe(&child);
        TevStarted::TearDown();
    }
    // Appends children 0..n-1 and forgets the events so far.
    void AddChildren(int n)
    {
        // n can be at most 4, the size of children_.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(TevContainer_addChild(C(), i, children_[i].handle), 0);
        Forget();
    }
    void Forget()
    {
        container_.events.clear();
        for (ProbeComponent& child : children_)
            child.events.clear();
    }
    TevHandle C() const { return container_.handle; }
    TevHandle Child(int i) const { return children_[i].handle; }

    TestContainer container_{TEV_NO_HANDLE, {}};
    ProbeComponent children_[4];
};

TEST_F(TevContainers, ChildrenKeepTheirOrderAndOwner)
{
    EXPECT_TRUE(TevContainer_isContainer(C()));
    // Every component class has a section after COMP; a scroll bar's is no
    // container's.
    const TevHandle bar = TevScrollBar_create(0);
    EXPECT_FALSE(TevContainer_isContainer(bar));
    TevScrollBar_destroy(bar);
    // Adding child 0 at index 0 moves child 1 up to index 1, so the three calls end in the order
    // 0, 1, 2. Event 29 carries the index of each insertion.
    ASSERT_EQ(TevContainer_addChild(C(), 0, Child(1)), 0);
    ASSERT_EQ(TevContainer_addChild(C(), 0, Child(0)), 0);
    ASSERT_EQ(TevContainer_addChild(C(), 2, Child(2)), 0);
    EXPECT_EQ(container_.events, (Strings{"29 0 0", "29 0 0", "29 2 0"}));
    EXPECT_EQ(TevContainer_getChildCount(C()), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TevContainer_getChild(C(), i), Child(i));
        EXPECT_EQ(TevComponent_getOwner(Child(i)), C());
    }
    // The result is the index of the first match, here 0, and -1 when no child has the type.
    EXPECT_EQ(TevContainer_findChildOfType(C(), 1), 0);
    EXPECT_EQ(TevContainer_findChildOfType(C(), 4), -1);

    // A removed child is not destroyed and has no owner.
    TevContainer_removeChild(C(), 1);
    EXPECT_EQ(TevComponent_getOwner(Child(1)), TEV_NO_HANDLE);
    // Child 2 has moved down from index 2 to close the gap.
    EXPECT_EQ(TevContainer_getChild(C(), 1), Child(2));
    EXPECT_EQ(TevComponent_getX(Child(1)), 0);
}

TEST_F(TevContainers, FocusedIndexFollowsInsertsAndRemovals)
{
    AddChildren(3);
    // Event 32 carries the new focused index and then the old one; -1 means that no child had the
    // focus.
    TevContainer_setFocusedChild(C(), 1);
    EXPECT_EQ(container_.events, Strings{"32 1 -1"});
    EXPECT_EQ(children_[1].events, Strings{"5 2 1"});
    EXPECT_EQ(TevComponent_getState(Child(1)), TEV_STATE_FOCUSED);
    TevContainer_setFocusedChild(C(), 1);  // the same index: nothing
    EXPECT_EQ(container_.events.size(), 1u);

    struct Step {
        const char* what;
        std::function<void()> run;
        int32_t focused;
        Strings events;
    };
    // The steps build on each other and must keep their order. From children 0, 1, 2 with index 1
    // focused, the second step gives 0, 3, 1, 2 and focus 2, and the next two removals leave 3, 1
    // with focus 1. The index thus follows child 1 until that child is removed and it becomes -1.
    // The event lists also show that insertChild and detachChildAt send none, while removeChild
    // sends 30 and 31, with 32 between them when the focus is lost.
    const Step steps[] = {
        {"insert at count", [&] { TevContainer_insertChild(C(), 3, Child(3)); }, 1, {}},
        {"insert at the focused index",
         [&] {
             TevContainer_detachChildAt(C(), 3);
             TevContainer_insertChild(C(), 1, Child(3));
         },
         2,
         {}},
        {"remove below the focused", [&] { TevContainer_removeChild(C(), 0); }, 1, {"30 0 0", "31 0 0"}},
        {"remove above the focused", [&] { TevContainer_removeChild(C(), 2); }, 1, {"30 2 0", "31 2 0"}},
        {"remove the focused", [&] { TevContainer_removeChild(C(), 1); }, -1, {"30 1 0", "32 -1 1", "31 1 0"}},
    };
    for (const Step& step : steps) {
        container_.events.clear();
        step.run();
        EXPECT_EQ(TevContainer_getFocusedIndex(C()), step.focused) << step.what;
        EXPECT_EQ(container_.events, step.events) << step.what;
    }
    // The focused child went back to the normal state.
    EXPECT_EQ(TevComponent_getState(Child(1)), TEV_STATE_NORMAL);
}

TEST_F(TevContainers, BadIndexesOwnedChildrenAndFullArrays)
{
    AddChildren(2);
    EXPECT_TEV_ERROR(TevContainer_getChild(C(), 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevContainer_getChild(C(), -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    // With two children, index 2 would still be valid for an insert, since it appends; 3 would
    // leave a gap.
    EXPECT_TEV_ERROR(TevContainer_insertChild(C(), 3, Child(2)), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevContainer_removeChild(C(), 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevContainer_detachChildAt(C(), -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    // A missing child is reported by the return value -1 and not by an error, and no event is
    // sent.
    EXPECT_EQ(TevContainer_addChild(C(), 0, TEV_NO_HANDLE), -1);
    EXPECT_EQ(container_.events, Strings{});

    // A component of another container is placed, then refused by the owner.
    TestContainer other{TEV_NO_HANDLE, {}};
    CreateContainer(&other);
    // The child enters the array before the owner check refuses it, so the other container counts
    // 1 in spite of the error.
    EXPECT_TEV_ERROR(TevContainer_insertChild(other.handle, 0, Child(0)), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_EQ(TevContainer_getChildCount(other.handle), 1);
    TevContainer_detachChildAt(other.handle, 0);
    // Detaching from the other container cleared the child's owner although C still lists it; this
    // makes the two agree again before tear-down.
    TevComponent_setOwner(Child(0), C());
    DestroyContainer(&other);
}

TEST_F(TevContainers, ArrayThatCannotGrowChangesNothing)
{
    AddChildren(4);
    std::vector<ProbeComponent> more(5);
    for (ProbeComponent& probe : more)
        CreateProbe(&probe);
    // Brings the count from 4 to 8, which fills the array's block.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(TevContainer_insertChild(C(), 4 + i, more[i].handle), 0);
    TevContainer_setFocusedChild(C(), 7);
    Forget();
    // Eight children fill the first block; the ninth needs a new one.
    FailAllocation(1);
    // An insert at 0 would move the focus from 7 to 8. Since the allocation fails, the count, the
    // focus and the child's owner stay as they were, and no event is sent.
    EXPECT_EQ(TevContainer_addChild(C(), 0, more[4].handle), -1);
    EXPECT_EQ(TevComponent_getOwner(more[4].handle), TEV_NO_HANDLE);
    EXPECT_EQ(TevContainer_getChildCount(C()), 8);
    EXPECT_EQ(TevContainer_getFocusedIndex(C()), 7);
    EXPECT_EQ(container_.events, Strings{});
    FailAllocation(0);
    // Each detach moves the next child down to index 4, so the same index takes out all four extra
    // probes before they are destroyed.
    for (int i = 0; i < 4; ++i)
        TevContainer_detachChildAt(C(), 4);
    for (ProbeComponent& probe : more)
        DestroyProbe(&probe);

    // Without memory for the array a container is not made.
    TevHandle handle = TevMem_allocHandle(TEV_CONTAINER_SIZE);
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_CONTAINER_SIZE);
    // Kept to show that a container whose init fails is not left linked as the last component. The
    // caller still has to unlock and free the handle.
    const TevHandle last = TevDefaults_get()->lastComponent;
    FailAllocation(1);
    EXPECT_EQ(TevContainer_init(handle, record, SubclassHandler, TevComponent_zeroKeyHandler,
                                TevComponent_zeroPointerHandler, 0, 20),
              0);
    EXPECT_EQ(TevDefaults_get()->lastComponent, last);
    TevMem_unlockHandle(handle);
    TevMem_freeHandle(handle);
}

TEST_F(TevContainers, RemovingAllChildrenAlsoLeavesTheOwner)
{
    TestContainer outer{TEV_NO_HANDLE, {}};
    CreateContainer(&outer);
    ASSERT_EQ(TevContainer_addChild(outer.handle, 0, C()), 0);
    outer.events.clear();
    // The call works on a locked record, so the lock is held across it and released by the test.
    uint8_t* record = TevRecord_lockTagged(C(), 0, TEV_TAG_COMP);
    TevContainer_removeAllChildren(C(), record);
    TevMem_unlockHandle(C());
    EXPECT_EQ(outer.events, (Strings{"30 0 0", "31 0 0"}));
    EXPECT_EQ(TevComponent_getOwner(C()), TEV_NO_HANDLE);

    // A child that is destroyed leaves its container first.
    ASSERT_EQ(TevContainer_addChild(outer.handle, 0, C()), 0);
    TevHandle bar = TevScrollBar_create(0);
    ASSERT_EQ(TevContainer_addChild(outer.handle, 1, bar), 0);
    outer.events.clear();
    TevScrollBar_destroy(bar);
    EXPECT_EQ(outer.events, (Strings{"30 1 0", "31 1 0"}));
    EXPECT_EQ(TevContainer_getChildCount(outer.handle), 1);
    // The nested container leaves outer as part of its own removal, which is why outer counts 0
    // children afterwards.
    DestroyContainer(&container_);
    container_.handle = TEV_NO_HANDLE;
    EXPECT_EQ(TevContainer_getChildCount(outer.handle), 0);
    DestroyContainer(&outer);
}

TEST_F(TevContainers, PaintShowsAndClipsTheChildrenInsideTheContentOnTheScreen)
{
    AddChildren(4);
    TevComponent_setLocation(C(), 10, 10);
    TevComponent_setSize(C(), 100, 50);
    TevComponent_setInsets(C(), 5, 5, 5, 5);  // content {15, 15, 90, 40}
    // Positions are screen coordinates, not offsets from the container: child 0 at 20, 20 is
    // clipped at 20, 20 below.
    const TevRect bounds[4] = {{20, 20, 10, 10}, {100, 50, 20, 20}, {200, 20, 10, 10}, {15, 330, 10, 10}};
    for (int i = 0; i < 4; ++i) {
        TevComponent_setLocation(Child(i), bounds[i].x, bounds[i].y);
        TevComponent_setSize(Child(i), bounds[i].width, bounds[i].height);
    }
    // Content {15, 15, 90, 390}: child 2 lies beside it, child 3 below the
    // screen's 320 rows.
    TevComponent_setSize(C(), 100, 400);
    TevComponent_show(C(), 100);
    Forget();
    ClearCalls();
    TevComponent_paint(C(), 100);
    EXPECT_EQ(container_.events, Strings{"14 100 0"});
    const int32_t shown[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(TevComponent_isShown(Child(i)), shown[i]) << i;
    // The content is cut to the screen first: 320 - 15 leaves 305 of its 390 rows. Child 1 starts
    // at x 100 and the content ends at 15 + 90 = 105, so 5 of its 20 columns remain.
    EXPECT_EQ(CallsStartingWith("setClip"),
              (Strings{"setClip 100 15 15 90 305", "setClip 100 20 20 10 10", "setClip 100 100 50 5 20"}));
    // The child gets 13 before the paint event 14. Children 2 and 3 lie outside the clip and get
    // neither.
    EXPECT_EQ(children_[0].events, (Strings{"13 100 0", "14 100 0"}));
    EXPECT_EQ(children_[2].events, Strings{});
    EXPECT_EQ(children_[3].events, Strings{});

    // Hiding the container hides the children; a direction reaches each.
    TevComponent_setDirection(C(), 2);
    TevComponent_hide(C());
    // Children 2 and 3 were never shown by the paint, yet the direction has reached them too.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TevComponent_isShown(Child(i)), 0) << i;
        EXPECT_EQ(TevComponent_getDirection(Child(i)), 2) << i;
    }
}

}  // namespace
}  // namespace tev_test

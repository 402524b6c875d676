/*
 * Checks the ComObject base through a class with two interfaces: lookup, shared identity,
 * reference counting and deletion. The class raises a counter when built and lowers it when
 * destroyed, so the test can see the deletion after the object is gone.
 */
#include <com_object.h>

#include <gtest/gtest.h>

namespace {

struct IFirst : public IUnknown {
    virtual int STDMETHODCALLTYPE One() = 0;
};
struct ISecond : public IUnknown {
    virtual int STDMETHODCALLTYPE Two() = 0;
};
constexpr IID kIidFirst = {0x6D6F6C74, 0x0001, 0x4F42, {0x80, 0x1A, 0x43, 0x4F, 0x4D, 0x4F, 0x42, 0x31}};
constexpr IID kIidSecond = {0x6D6F6C74, 0x0002, 0x4F42, {0x80, 0x1A, 0x43, 0x4F, 0x4D, 0x4F, 0x42, 0x32}};
constexpr IID kIidOther = {0x6D6F6C74, 0x0003, 0x4F42, {0x80, 0x1A, 0x43, 0x4F, 0x4D, 0x4F, 0x42, 0x33}};

class Both final : public ComObject<IFirst, ISecond> {
public:
    explicit Both(int* alive) : alive_(alive) { ++*alive_; }
    ~Both() override { --*alive_; }
    int STDMETHODCALLTYPE One() override { return 1; }
    int STDMETHODCALLTYPE Two() override { return 2; }

private:
    // The casts matter because each interface is a separate base with its own address.
    // IID_IUnknown is not handled here, so the ComObject base has to answer it, with one pointer
    // for both interfaces.
    IUnknown* Find(REFIID riid) override
    {
        if (riid == kIidFirst)
            return static_cast<IFirst*>(this);
        if (riid == kIidSecond)
            return static_cast<ISecond*>(this);
        return nullptr;
    }
    int* alive_;
};

TEST(ComObject, EveryInterfaceSharesOneIdentityAndCountAndTheLastReleaseDeletes)
{
    int alive = 0;
    IFirst* first = new Both(&alive);
    ISecond* second = nullptr;
    ASSERT_EQ(first->QueryInterface(kIidSecond, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second->Two(), 2);
    IUnknown* fromFirst = nullptr;
    IUnknown* fromSecond = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFirst)), S_OK);
    ASSERT_EQ(second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSecond)), S_OK);
    EXPECT_EQ(fromFirst, fromSecond);

    void* none = &alive;
    EXPECT_EQ(second->QueryInterface(kIidOther, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(first->QueryInterface(kIidFirst, nullptr), E_POINTER);

    fromFirst->Release();
    fromSecond->Release();
    // Creation and three successful queries made four references; the two releases above leave 2,
    // so this one returns 1 and the object lives on.
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(alive, 0);
}

}  // namespace

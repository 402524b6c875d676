// The SDP record class over the simulated stack's data-element reader.
#include <bt_sdp.h>
#include <winerror.h>

#include "bluetooth/sdp.h"
#include "com/com_internal.h"

#include <atomic>
#include <vector>

namespace platform::com {
namespace {

namespace sdp = sim::bluetooth::sdp;

class SdpRecord final : public ISdpRecord {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISdpRecord) {
            *ppv = static_cast<ISdpRecord*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateFromStream(UCHAR* pStream, ULONG size) override
    {
        std::vector<sdp::Attribute> attributes;
        if (!pStream || !sdp::ParseRecord(pStream, size, &attributes))
            return E_INVALIDARG;
        bytes_.assign(pStream, pStream + size);
        attributes_ = std::move(attributes);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAttribute(USHORT attribute, NODEDATA* pNode) override
    {
        if (!pNode)
            return E_INVALIDARG;
        for (const sdp::Attribute& a : attributes_) {
            if (a.id != attribute)
                continue;
            pNode->type = a.value.type;
            pNode->specificType = static_cast<USHORT>(a.value.dataSize);
            pNode->value = 0;
            const bool number = a.value.type == sdp::kUnsigned || a.value.type == sdp::kSigned ||
                                a.value.type == sdp::kBoolean;
            if (number && a.value.dataSize <= 4) {
                for (size_t i = 0; i < a.value.dataSize; ++i)
                    pNode->value = pNode->value << 8 | bytes_[a.value.DataOffset() + i];
            }
            return S_OK;
        }
        return E_FAIL;
    }

private:
    std::atomic<ULONG> references_{1};
    std::vector<uint8_t> bytes_;
    std::vector<sdp::Attribute> attributes_;
};

}  // namespace

HRESULT CreateSdpRecord(REFIID riid, void** ppv)
{
    auto* record = new SdpRecord();
    HRESULT hr = record->QueryInterface(riid, ppv);
    record->Release();
    return hr;
}

}  // namespace platform::com

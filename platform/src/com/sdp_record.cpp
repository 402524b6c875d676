// The SDP record class over the simulated stack's data-element reader.
#include <bt_sdp.h>
#include <com_object.h>
#include <winerror.h>

#include "bluetooth/sdp.h"
#include "com/com_internal.h"

#include <vector>

namespace platform::com {
namespace {

namespace sdp = sim::bluetooth::sdp;

// Holds the raw bytes of one record beside its parsed attributes. The attributes locate their data
// by offsets into those bytes, so the two members must be replaced together.
class SdpRecord final : public ComObjectOf<ISdpRecord, IID_ISdpRecord> {
public:
    HRESULT STDMETHODCALLTYPE CreateFromStream(UCHAR* pStream, ULONG size) override
    {
        // Parsing into a local list leaves the record loaded earlier untouched when the new stream
        // is refused.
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
                // The data is big-endian, so each byte shifts the earlier ones up: 01 then 02
                // gives 0x0102, or 258. Numbers above 4 bytes and other types leave `value` at 0.
                for (size_t i = 0; i < a.value.dataSize; ++i)
                    pNode->value = pNode->value << 8 | bytes_[a.value.DataOffset() + i];
            }
            return S_OK;
        }
        return E_FAIL;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<sdp::Attribute> attributes_;
};

}  // namespace

HRESULT CreateSdpRecord(REFIID riid, void** ppv)
{
    // The Release drops the creator's reference: after a successful query the caller holds the
    // object, and after a failed one it is freed.
    auto* record = new SdpRecord();
    HRESULT hr = record->QueryInterface(riid, ppv);
    record->Release();
    return hr;
}

}  // namespace platform::com

// CryptDecodeObjectEx for the structures the system decodes: RSA public keys
// into PUBLICKEYBLOBs, DSS public keys into their little-endian integer, and
// basic constraints. The DER reading is done here with every length checked
// against the input.
#include <errhandlingapi.h>
#include <wincrypt.h>

#include "core/trace.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One DER element: tag and contents inside [begin, end).
struct Der {
    const BYTE* at;
    const BYTE* end;

    // Reads the next element with the given tag; false when the input is
    // malformed, too short or the tag differs.
    bool Next(BYTE tag, const BYTE** contents, size_t* length)
    {
        // Both the tag and the first length byte must be present before either is read. Nothing is
        // stored and the cursor stays put on a failure, so a caller sees its outputs change only
        // when an element was accepted.
        if (end - at < 2 || at[0] != tag)
            return false;
        size_t len = at[1];
        const BYTE* p = at + 2;
        // Long form: the low seven bits count the length bytes that follow. For 82 01 0A the count
        // is 2 and len becomes 0x010A, or 266. A count of 0 (the indefinite form) is refused, and
        // more than four bytes too, so len cannot overflow.
        if (len & 0x80) {
            size_t count = len & 0x7f;
            if (count == 0 || count > 4 || static_cast<size_t>(end - p) < count)
                return false;
            len = 0;
            for (size_t i = 0; i < count; ++i)
                len = (len << 8) | *p++;
        }
        // Compares with the bytes that remain instead of forming p + len first, since a huge
        // length would carry that pointer outside the input.
        if (static_cast<size_t>(end - p) < len)
            return false;
        *contents = p;
        *length = len;
        at = p + len;
        return true;
    }
};

// The magnitude of a DER INTEGER, big-endian without leading zero bytes;
// false for negative numbers.
bool UnsignedInteger(const BYTE* contents, size_t length, std::vector<BYTE>* out)
{
    if (length == 0 || (contents[0] & 0x80))
        return false;
    // Stops at one byte, so the value zero stays a single 00 and the result is never empty. The
    // bytes 00 C1 become C1, the leading zero having only kept the number positive.
    while (length > 1 && contents[0] == 0) {
        ++contents;
        --length;
    }
    out->assign(contents, contents + length);
    return true;
}

// Hands a finished structure to the caller under the usual two-call protocol: a null buffer asks
// for the size and succeeds, a short one fails with ERROR_MORE_DATA, and both report the size
// needed. fixup runs after the copy, because pointers inside the structure must name the caller's
// buffer and not result.
BOOL Deliver(const std::vector<BYTE>& result, void* pvStructInfo, DWORD* pcbStructInfo, void (*fixup)(BYTE* placed))
{
    DWORD needed = static_cast<DWORD>(result.size());
    if (!pvStructInfo) {
        *pcbStructInfo = needed;
        return TRUE;
    }
    if (*pcbStructInfo < needed) {
        *pcbStructInfo = needed;
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    std::memcpy(pvStructInfo, result.data(), needed);
    if (fixup)
        fixup(static_cast<BYTE*>(pvStructInfo));
    *pcbStructInfo = needed;
    return TRUE;
}

BOOL BadEncoding()
{
    SetLastError(CRYPT_E_ASN1_BADTAG);
    return FALSE;
}

BOOL DecodeRsaPublicKey(const BYTE* pbEncoded, DWORD cbEncoded, void* pvStructInfo, DWORD* pcbStructInfo)
{
    Der outer{pbEncoded, pbEncoded + cbEncoded};
    const BYTE* seq;
    size_t seqLength;
    if (!outer.Next(0x30, &seq, &seqLength))
        return BadEncoding();
    Der inner{seq, seq + seqLength};
    const BYTE* p;
    size_t length;
    std::vector<BYTE> modulus, exponent;
    // The order is fixed by the encoding: modulus first, then exponent. p and length are reused,
    // so each integer must be copied out before the next read.
    if (!inner.Next(0x02, &p, &length) || !UnsignedInteger(p, length, &modulus) || !inner.Next(0x02, &p, &length) ||
        !UnsignedInteger(p, length, &exponent))
        return BadEncoding();
    if (exponent.size() > 4) {
        SetLastError(NTE_BAD_PUBLIC_KEY);
        return FALSE;
    }
    // Folds the big-endian bytes into a number: 01 00 01 gives 0x10001, or 65537. The size check
    // above keeps the shifts within 32 bits.
    DWORD pubexp = 0;
    for (BYTE b : exponent)
        pubexp = (pubexp << 8) | b;

    BLOBHEADER header{PUBLICKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RSA_KEYX};
    // The bit length comes from whole bytes after leading zeros are gone, so a 128-byte modulus
    // gives 1024. CryptImportKey insists on this same magic and on a multiple of 8.
    RSAPUBKEY rsa{0x31415352, static_cast<DWORD>(modulus.size() * 8), pubexp};
    std::vector<BYTE> result(sizeof header + sizeof rsa);
    std::memcpy(result.data(), &header, sizeof header);
    std::memcpy(result.data() + sizeof header, &rsa, sizeof rsa);
    // The blob wants the modulus little-endian, hence the reverse iterators. With 128 bytes of
    // modulus the result is 8 + 12 + 128 = 148 bytes.
    result.insert(result.end(), modulus.rbegin(), modulus.rend());
    return Deliver(result, pvStructInfo, pcbStructInfo, nullptr);
}

BOOL DecodeDssPublicKey(const BYTE* pbEncoded, DWORD cbEncoded, void* pvStructInfo, DWORD* pcbStructInfo)
{
    Der der{pbEncoded, pbEncoded + cbEncoded};
    const BYTE* p;
    size_t length;
    std::vector<BYTE> y;
    if (!der.Next(0x02, &p, &length) || !UnsignedInteger(p, length, &y))
        return BadEncoding();
    // CRYPT_UINT_BLOB followed by the little-endian integer it points to.
    std::vector<BYTE> result(sizeof(CRYPT_UINT_BLOB));
    // pbData stays null here because the final address is known only once Deliver has placed the
    // bytes; the fixup below then points it just past the structure.
    CRYPT_UINT_BLOB blob{static_cast<DWORD>(y.size()), nullptr};
    std::memcpy(result.data(), &blob, sizeof blob);
    result.insert(result.end(), y.rbegin(), y.rend());
    return Deliver(result, pvStructInfo, pcbStructInfo, [](BYTE* placed) {
        reinterpret_cast<CRYPT_UINT_BLOB*>(placed)->pbData = placed + sizeof(CRYPT_UINT_BLOB);
    });
}

BOOL DecodeBasicConstraints(const BYTE* pbEncoded, DWORD cbEncoded, void* pvStructInfo, DWORD* pcbStructInfo)
{
    Der outer{pbEncoded, pbEncoded + cbEncoded};
    const BYTE* seq;
    size_t seqLength;
    if (!outer.Next(0x30, &seq, &seqLength))
        return BadEncoding();
    Der inner{seq, seq + seqLength};
    // These defaults stand for absent fields: an empty sequence (30 00) decodes as no CA and no
    // path length limit.
    CERT_BASIC_CONSTRAINTS2_INFO info{FALSE, FALSE, 0};
    const BYTE* p;
    size_t length;
    // The flag is optional, so its tag is looked at before Next is asked for it; a sequence that
    // starts with the path length is still accepted.
    if (inner.at < inner.end && inner.at[0] == 0x01) {
        if (!inner.Next(0x01, &p, &length) || length != 1)
            return BadEncoding();
        info.fCA = p[0] ? TRUE : FALSE;
    }
    if (inner.at < inner.end) {
        std::vector<BYTE> pathLength;
        if (!inner.Next(0x02, &p, &length) || !UnsignedInteger(p, length, &pathLength) || pathLength.size() > 4)
            return BadEncoding();
        info.fPathLenConstraint = TRUE;
        // Up to four bytes fit the DWORD, which starts at 0; 02 01 03 gives a limit of 3.
        for (BYTE b : pathLength)
            info.dwPathLenConstraint = (info.dwPathLenConstraint << 8) | b;
    }
    // Anything left inside the sequence after the two optional fields makes the encoding invalid.
    if (inner.at != inner.end)
        return BadEncoding();
    std::vector<BYTE> result(sizeof info);
    std::memcpy(result.data(), &info, sizeof info);
    return Deliver(result, pvStructInfo, pcbStructInfo, nullptr);
}

}  // namespace

BOOL WINAPI CryptDecodeObjectEx(DWORD dwCertEncodingType, LPCSTR lpszStructType, const BYTE* pbEncoded,
                                DWORD cbEncoded, DWORD dwFlags, PCRYPT_DECODE_PARA pDecodePara, void* pvStructInfo,
                                DWORD* pcbStructInfo)
{
    // A null pbEncoded with length 0 passes here and then fails in the decoder as a bad encoding,
    // since no element can be read from it.
    if (!pcbStructInfo || (!pbEncoded && cbEncoded)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(dwCertEncodingType & X509_ASN_ENCODING)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (dwFlags & CRYPT_DECODE_ALLOC_FLAG) {
        platform::core::TraceUnsupported("CryptDecodeObjectEx", "CRYPT_DECODE_ALLOC_FLAG");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Structure types are small integers passed in the pointer.
    uintptr_t type = reinterpret_cast<uintptr_t>(lpszStructType);
    // The types are compared as integers and never dereferenced, so a type given as an OID string
    // matches none of them and ends in the refusal below.
    if (type == reinterpret_cast<uintptr_t>(RSA_CSP_PUBLICKEYBLOB))
        return DecodeRsaPublicKey(pbEncoded, cbEncoded, pvStructInfo, pcbStructInfo);
    if (type == reinterpret_cast<uintptr_t>(X509_DSS_PUBLICKEY))
        return DecodeDssPublicKey(pbEncoded, cbEncoded, pvStructInfo, pcbStructInfo);
    if (type == reinterpret_cast<uintptr_t>(X509_BASIC_CONSTRAINTS2))
        return DecodeBasicConstraints(pbEncoded, cbEncoded, pvStructInfo, pcbStructInfo);
    platform::core::TraceUnsupported("CryptDecodeObjectEx", "this structure type");
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

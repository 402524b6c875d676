// The secure-socket provider of Winsock: a stream socket marked with
// SO_SECURE / SO_SEC_SSL runs TLS (OpenSSL) over its connection. The
// handshake runs inside connect on the connecting thread and calls the
// validation hook with the server's chain (DER, leaf first); a refusal makes
// connect fail with the hook's answer as the socket error. send and recv
// then carry TLS records; ioctlsocket(FIONREAD) counts decrypted bytes held.
#pragma once

#include <wincrypt.h>
#include <winsock2.h>

#define SO_SECURE 0x2001
#define SO_SEC_SSL 0x2004

// WSAIoctl control codes.
// The server's host name (narrow text): sent as the server name of the
// handshake and verified against the server's certificate.
#define SO_SSL_SET_PEERNAME 0x90730002
#define SO_SSL_SET_VALIDATE_CERT_HOOK 0x90730008
#define SO_SSL_SET_PROTOCOLS 0x90730003
#define SO_SSL_GET_CONNECTION_INFO 0x5073000E

// Answers of the hook.
#define SSL_ERR_OKAY 0
#define SSL_ERR_FAILED 2

// The chain given to the hook: one blob per certificate, leaf first.
#define SSL_CERT_X59 1
// What the provider's own verification of the chain found (OpenSSL, for a
// TLS server, at the device's time, for the name set with
// SO_SSL_SET_PEERNAME); the hook decides. The chain does not lead to one of
// the device's trust anchors, or is not fit for a server:
#define SSL_CERT_FLAG_ISSUER_UNKNOWN 0x0001
// A certificate of the chain has expired / is not yet valid.
#define SSL_CERT_FLAG_EXPIRED 0x0100
#define SSL_CERT_FLAG_NOT_YET_VALID 0x0200
// The leaf does not name the peer name (host or IP address).
#define SSL_CERT_FLAG_NAME_MISMATCH 0x0400

// dwType SSL_CERT_X59; pvArg the hook's argument; dwChainLen blobs at
// pCertChain; dwFlags SSL_CERT_FLAG_*; pvReserved null. Answers SSL_ERR_*.
typedef int(CALLBACK* SSLVALIDATECERTFUNC)(DWORD dwType, LPVOID pvArg, DWORD dwChainLen, LPBLOB pCertChain,
                                           DWORD dwFlags);

typedef struct {
    SSLVALIDATECERTFUNC HookFunc;
    LPVOID pvArg;
} SSLVALIDATECERTHOOK;

typedef struct {
    DWORD dwProtocol;
    DWORD dwVersion;
    DWORD dwFlags;
} SSLPROTOCOL;

typedef struct {
    DWORD dwCount;
    SSLPROTOCOL ProtocolList[1];
} SSLPROTOCOLS;

// What SO_SSL_GET_CONNECTION_INFO answers. The protocol is
// SP_PROT_TLS1_CLIENT (128) for every TLS version; algorithms the record has
// no identifier for are 0.
#define SP_PROT_SSL2_CLIENT 8
#define SP_PROT_SSL3_CLIENT 32
#define SP_PROT_TLS1_CLIENT 128
typedef SecPkgContext_ConnectionInfo SSLCONNECTIONINFO;
DEVICE_LAYOUT_ASSERT(sizeof(SSLCONNECTIONINFO) == 28);

// A query of this provider's own (the device's provider has none): the
// names of what the connection negotiated where the record above has no
// identifier. szCipherSuite is the suite's standard (IANA) name as OpenSSL
// gives it, "TLS_AES_256_GCM_SHA384"; szSignatureAlg the signature algorithm
// of the server's certificate as Java names it, "SHA256withRSA" (OpenSSL's
// long name, or the object identifier, for one Java has no such name for).
// Both terminated, cut to fit; empty when unknown.
#define SO_SSL_GET_ALGORITHM_NAMES 0x50730100
typedef struct {
    WCHAR szCipherSuite[SZ_ALG_MAX_SIZE];
    WCHAR szSignatureAlg[SZ_ALG_MAX_SIZE];
} SSLALGORITHMNAMES;

// Algorithm identifiers the record uses.
#define CALG_DES 0x00006601
#define CALG_RC2 0x00006602
#define CALG_3DES 0x00006603
#define CALG_RC4 0x00006801
#define CALG_MD2 0x00008001
#define CALG_MD4 0x00008002
#define CALG_MAC 0x00008005
#define CALG_DH_SF 0x0000aa01
#define CALG_DH_EPHEM 0x0000aa02
#define CALG_KEA_KEYX 0x0000aa04

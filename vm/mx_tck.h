// The test agent's pieces that need no network: which test kit a class
// names, the server address it talks to, attribute lines of a downloaded
// descriptor and the checks a downloaded JAR passes before it may run.
#pragma once

#include <cstdint>

enum : int {
    MX_TCK_KIND_CLDC = 0,  // also the "doja" kit
    MX_TCK_KIND_MIDP = 1,
    MX_TCK_KIND_XMIDP = 4,
};

// The kit kind of a test-agent class, or -1 for any other class.
int mxTck_kindOf(const char* className);

// For kinds below 4: the server as "host:port" (":8088" when no port was
// given) into out (outSize bytes). 0, or -1 when it does not fit or is under
// 64 characters.
int mxTck_reduceServer(const char* server, char* out, int outSize);

// The value of the attribute line found first by name in text[0, length):
// after the ':' and any spaces up to CR or LF, cut to outSize - 1 bytes and
// NUL-terminated. Its length, or -1 when the name does not occur.
int mxTck_findAttribute(const char* text, int length, const char* name, char* out, int outSize);

// Checks on a downloaded test JAR before it is handed to the VM.
enum : int {
    MX_TCK_JAR_OK = 0,
    MX_TCK_JAR_TOO_LARGE = -1,     // longer than the buffer it was read into
    MX_TCK_JAR_NOT_A_JAR = -2,     // no local header at the start
    MX_TCK_JAR_NO_DIRECTORY = -3,  // no end record, or one pointing outside
};
int mxTck_checkJar(const uint8_t* jar, int64_t length, int64_t bufferSize);

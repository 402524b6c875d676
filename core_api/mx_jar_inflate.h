// The JAR entry inflater: raw DEFLATE streams (no zlib header or trailer),
// with its decoding tables taken from the caller's allocation environment.
// The input comes either through the caller's byte source, one byte per call,
// so that the same code serves JARs read piecewise, or straight from a byte
// range when the caller holds the compressed bytes in memory.
#pragma once

#include <cstdint>

struct mxEnv;

// Returns the next compressed byte (0-255) and advances *position, or -1
// when the byte cannot be had.
typedef int (*mxJarByteSource)(void* reader, const void* source, int* position);

// Inflates compressedLength bytes starting at inputPosition into output,
// which must come out exactly outputLength bytes long. 1 on success, 0 on any
// malformed or truncated stream, size mismatch or lack of memory. The byte
// source is called at most compressedLength + 4 times, in input order; bytes
// fetched beyond the stream's end count as not consumed.
int mxJar_inflate(mxEnv* env, const void* source, void* reader, mxJarByteSource byteSource, int compressedLength,
                  uint8_t* output, int outputLength, int inputPosition);

// The same for compressed bytes held in memory: reads exactly the
// compressedLength bytes at input and nothing beyond them.
int mxJar_inflateRange(mxEnv* env, const uint8_t* input, int compressedLength, uint8_t* output, int outputLength);

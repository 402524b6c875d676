// The JAR entry inflater: raw DEFLATE streams (no zlib header or trailer),
// read one byte at a time through the caller's byte source so that the same
// code serves JARs in memory and JARs read piecewise, with its decoding
// tables taken from the caller's allocation environment.
#pragma once

#include <cstdint>

struct mxEnv;

// Returns the next compressed byte (0-255) and advances *position, or -1
// when the byte cannot be had.
typedef int (*mxJarByteSource)(void* reader, const void* source, int* position);

// Inflates compressedLength bytes starting at inputPosition into output,
// which must come out exactly outputLength bytes long. 1 on success, 0 on any
// malformed or truncated stream, size mismatch or lack of memory.
int mxJar_inflate(mxEnv* env, const void* source, void* reader, mxJarByteSource byteSource,
                  int compressedLength, uint8_t* output, int outputLength, int inputPosition);

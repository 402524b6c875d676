// A small writer of M3G files: objects of the kinds the engine stand-in
// loads, in sections stored plain or zlib-compressed, with the header and
// the checksums. Tests use it for their files, and the demo suite for the
// world its MIDlet renders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace m3g_writer {

using Bytes = std::vector<uint8_t>;

// Object references are 1-based indices in file order (1 is the header);
// 0 is null.
class M3gFile {
public:
    explicit M3gFile(std::string authoring = "moltra");

    // Each returns the new object's index.
    uint32_t VertexArray(int componentSize, int componentCount, const std::vector<int32_t>& values);
    uint32_t VertexBuffer(uint32_t positions, float scale, const float bias[3], uint32_t colours,
                          uint32_t defaultColourRgba = 0xFFFFFFFF);
    uint32_t Strips(uint32_t firstIndex, const std::vector<uint32_t>& stripLengths);
    uint32_t Appearance(int layer = 0);
    uint32_t Mesh(uint32_t vertexBuffer, uint32_t strips, uint32_t appearance,
                  const float translation[3] = nullptr);
    uint32_t ParallelCamera(float height, float aspect, float nearValue, float farValue,
                            const float translation[3]);
    uint32_t PerspectiveCamera(float fovy, float aspect, float nearValue, float farValue,
                               const float translation[3]);
    uint32_t Background(uint32_t rgba);
    uint32_t Group(const std::vector<uint32_t>& children);
    uint32_t World(const std::vector<uint32_t>& children, uint32_t camera, uint32_t background);
    // Any object as raw bytes (for malformed files).
    uint32_t Raw(uint8_t type, const Bytes& data);

    // The whole file: the header in a section of its own, the objects in a
    // second section, zlib-compressed when asked.
    Bytes Write(bool compress) const;

    // Pieces for hand-made files.
    static Bytes Identifier();
    static Bytes Section(const Bytes& objects, bool compress);
    static Bytes Object(uint8_t type, const Bytes& data);
    Bytes Header(uint32_t totalFileSize) const;

private:
    uint32_t Add(uint8_t type, const Bytes& data);
    std::string authoring_;
    std::vector<Bytes> objects_;  // type and data of each, after the header
};

}  // namespace m3g_writer

// A small writer of M3G files: objects of the kinds the engine stand-in
// loads, in sections stored plain or zlib-compressed, with the header and
// the checksums. Tests use it for their files, and the demo suite for the
// world its MIDlet renders.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace m3g_writer {

using Bytes = std::vector<uint8_t>;

// The fields of a hand-made object, little-endian as the format stores
// them, for the object types the writer has no method of its own for.
struct Fields {
    Fields& U8(uint32_t v);
    Fields& U16(uint32_t v);
    Fields& U32(uint32_t v);
    Fields& F32(float v);
    // The Object3D fields: user id, animation tracks, user parameters.
    Fields& Object3D(uint32_t userId = 0, const std::vector<uint32_t>& tracks = {},
                     const std::vector<std::pair<uint32_t, Bytes>>& parameters = {});
    // The Transformable fields that follow Object3D's in nodes and textures:
    // no component transform, no general transform.
    Fields& Transformable();
    // The Node fields that follow Object3D's: no transform, rendering and
    // picking enabled, alpha 1, every scope, no alignment.
    Fields& NodeRest();
    Bytes bytes;
};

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
    // An immutable image of the format's components per pixel.
    uint32_t Image2D(int format, uint32_t width, uint32_t height, const Bytes& pixels);
    // A texture over the image, without a transform of its own.
    uint32_t Texture2D(uint32_t image, uint32_t blendColourRgb, int blending, int wrapS, int wrapT, int levelFilter,
                       int imageFilter);
    // Keyframes of float values (components per keyframe), linear or step.
    uint32_t KeyframeSequence(int interpolation, int repeatMode, uint32_t duration, uint32_t components,
                              const std::vector<uint32_t>& times, const std::vector<float>& values);
    uint32_t AnimationController();
    uint32_t AnimationTrack(uint32_t sequence, uint32_t controller, uint32_t property);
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

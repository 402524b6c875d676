/*
 * Builds M3G files in memory as byte vectors. The free functions append little-endian fields, and
 * the M3gFile methods use them, directly or through the chainable Fields, to lay out the data of
 * one object. Add then stores that data behind its type and length and returns the index by which
 * later objects refer to it, so an object has to be added before another can name it. Write joins
 * the stored objects into one section and puts the identifier and a header section in front.
 */
#include "m3g_writer.h"

#include <zlib.h>

#include <cstring>

namespace m3g_writer {

namespace {

// The cast keeps the low eight bits, so callers may pass values with higher bits still set. U16
// and U32 rely on this and shift without masking.
void U8(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
}

void U16(Bytes& out, uint32_t v)
{
    U8(out, v);
    U8(out, v >> 8);
}

// Low half first: 0x12345678 becomes the bytes 78 56 34 12.
void U32(Bytes& out, uint32_t v)
{
    U16(out, v);
    U16(out, v >> 16);
}

// memcpy takes over the bit pattern without breaking the aliasing rules; 1.0f is 0x3F800000 and is
// stored as 00 00 80 3F.
void F32(Bytes& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(out, bits);
}

// Red comes first, so this runs from the high byte down, the reverse of U32: 0xFF804020 is stored
// as FF 80 40 20.
void Rgba(Bytes& out, uint32_t rgba)
{
    U8(out, rgba >> 24);
    U8(out, rgba >> 16);
    U8(out, rgba >> 8);
    U8(out, rgba);
}

// User id 0, no animation tracks, no user parameters.
void Object3D(Bytes& out)
{
    U32(out, 0);
    U32(out, 0);
    U32(out, 0);
}

// The part shared by meshes, cameras, groups and worlds. It takes 22 bytes when translation is
// null and 62 with one, because ten floats are added.
void Node(Bytes& out, const float translation[3])
{
    Object3D(out);
    U8(out, translation ? 1 : 0);
    if (translation) {
        for (int i = 0; i < 3; ++i)
            F32(out, translation[i]);
        // The flag byte promises all ten floats, so a translation alone still needs neutral values
        // after it: scale 1, then a rotation by angle 0 about the z axis.
        for (int i = 0; i < 3; ++i)
            F32(out, 1.0f);
        F32(out, 0.0f);
        F32(out, 0.0f);
        F32(out, 0.0f);
        F32(out, 1.0f);
    }
    U8(out, 0);    // no general transform
    U8(out, 1);    // rendering enabled
    U8(out, 1);    // picking enabled
    U8(out, 255);  // alpha factor 1
    U32(out, 0xFFFFFFFF);
    U8(out, 0);  // no alignment
}

void Children(Bytes& out, const std::vector<uint32_t>& children)
{
    U32(out, static_cast<uint32_t>(children.size()));
    for (uint32_t child : children)
        U32(out, child);
}

}  // namespace

Fields& Fields::U8(uint32_t v)
{
    // The namespace is spelled out because the member of the same name hides the free function
    // here.
    m3g_writer::U8(bytes, v);
    return *this;
}

Fields& Fields::U16(uint32_t v)
{
    m3g_writer::U16(bytes, v);
    return *this;
}

Fields& Fields::U32(uint32_t v)
{
    m3g_writer::U32(bytes, v);
    return *this;
}

Fields& Fields::F32(float v)
{
    m3g_writer::F32(bytes, v);
    return *this;
}

// Each parameter value is preceded by its byte length, and both lists by their counts, so empty
// lists still take four bytes each.
Fields& Fields::Object3D(uint32_t userId, const std::vector<uint32_t>& tracks,
                         const std::vector<std::pair<uint32_t, Bytes>>& parameters)
{
    U32(userId);
    U32(static_cast<uint32_t>(tracks.size()));
    for (uint32_t track : tracks)
        U32(track);
    U32(static_cast<uint32_t>(parameters.size()));
    for (const auto& [id, value] : parameters) {
        U32(id);
        U32(static_cast<uint32_t>(value.size()));
        bytes.insert(bytes.end(), value.begin(), value.end());
    }
    return *this;
}

Fields& Fields::Transformable()
{
    return U8(0).U8(0);
}

// Ten bytes, the same ones Node writes after Object3D for a null translation.
// Object3D().NodeRest() therefore gives what Node(out, nullptr) gives.
Fields& Fields::NodeRest()
{
    return Transformable().U8(1).U8(1).U8(255).U32(0xFFFFFFFF).U8(0);
}

M3gFile::M3gFile(std::string authoring) : authoring_(std::move(authoring)) {}

// The size is read after the push and the header holds index 1, so the first object added gets 1 +
// 1 = 2.
uint32_t M3gFile::Add(uint8_t type, const Bytes& data)
{
    objects_.push_back(Object(type, data));
    return static_cast<uint32_t>(objects_.size() + 1);
}

uint32_t M3gFile::Raw(uint8_t type, const Bytes& data)
{
    return Add(type, data);
}

// The stored count is vertices, not values: 12 values of 3 components give 4. componentCount must
// not be zero and should divide the number of values.
uint32_t M3gFile::VertexArray(int componentSize, int componentCount, const std::vector<int32_t>& values)
{
    Bytes d;
    Object3D(d);
    U8(d, static_cast<uint32_t>(componentSize));
    U8(d, static_cast<uint32_t>(componentCount));
    U8(d, 0);  // raw values
    U16(d, static_cast<uint32_t>(values.size() / componentCount));
    for (int32_t v : values) {
        // Negative values keep their two's complement low bits: -1 is stored as FF in one byte or
        // FF FF in two. Any size other than 1 is written as two bytes.
        if (componentSize == 1)
            U8(d, static_cast<uint32_t>(v));
        else
            U16(d, static_cast<uint32_t>(v));
    }
    return Add(20, d);
}

// Zero for colours means no colour array. A null bias is written as three zeros, and the bias goes
// before the scale although the parameters come the other way round.
uint32_t M3gFile::VertexBuffer(uint32_t positions, float scale, const float bias[3], uint32_t colours,
                               uint32_t defaultColourRgba)
{
    Bytes d;
    Object3D(d);
    Rgba(d, defaultColourRgba);
    U32(d, positions);
    for (int i = 0; i < 3; ++i)
        F32(d, bias ? bias[i] : 0.0f);
    F32(d, scale);
    U32(d, 0);  // normals
    U32(d, colours);
    U32(d, 0);  // texture coordinates
    return Add(21, d);
}

// The strips follow one another through the vertices: lengths 4 and 3 from firstIndex 0 use
// vertices 0 to 3 and then 4 to 6.
uint32_t M3gFile::Strips(uint32_t firstIndex, const std::vector<uint32_t>& stripLengths)
{
    Bytes d;
    Object3D(d);
    U8(d, 0);  // implicit indices from a 32-bit start
    U32(d, firstIndex);
    U32(d, static_cast<uint32_t>(stripLengths.size()));
    for (uint32_t length : stripLengths)
        U32(d, length);
    return Add(11, d);
}

uint32_t M3gFile::Appearance(int layer)
{
    Bytes d;
    Object3D(d);
    U8(d, static_cast<uint32_t>(layer));
    for (int i = 0; i < 4; ++i)
        U32(d, 0);
    U32(d, 0);  // no textures
    return Add(3, d);
}

uint32_t M3gFile::Mesh(uint32_t vertexBuffer, uint32_t strips, uint32_t appearance, const float translation[3])
{
    Bytes d;
    Node(d, translation);
    U32(d, vertexBuffer);
    // One submesh, so a single pair of strips and appearance follows the count.
    U32(d, 1);
    U32(d, strips);
    U32(d, appearance);
    return Add(14, d);
}

uint32_t M3gFile::ParallelCamera(float height, float aspect, float nearValue, float farValue,
                                 const float translation[3])
{
    Bytes d;
    Node(d, translation);
    // Both camera methods write object type 5; this byte tells a reader how to take the four
    // floats, and PerspectiveCamera writes 50 in its place.
    U8(d, 49);
    for (float v : {height, aspect, nearValue, farValue})
        F32(d, v);
    return Add(5, d);
}

uint32_t M3gFile::PerspectiveCamera(float fovy, float aspect, float nearValue, float farValue,
                                    const float translation[3])
{
    Bytes d;
    Node(d, translation);
    U8(d, 50);
    for (float v : {fovy, aspect, nearValue, farValue})
        F32(d, v);
    return Add(5, d);
}

uint32_t M3gFile::Background(uint32_t rgba)
{
    Bytes d;
    Object3D(d);
    Rgba(d, rgba);
    U32(d, 0);  // no image
    U8(d, 32);
    U8(d, 32);
    for (int i = 0; i < 4; ++i)
        U32(d, 0);
    U8(d, 1);  // depth clear
    U8(d, 1);  // colour clear
    return Add(4, d);
}

uint32_t M3gFile::Group(const std::vector<uint32_t>& children)
{
    Bytes d;
    Node(d, nullptr);
    Children(d, children);
    return Add(9, d);
}

uint32_t M3gFile::World(const std::vector<uint32_t>& children, uint32_t camera, uint32_t background)
{
    Bytes d;
    Node(d, nullptr);
    Children(d, children);
    U32(d, camera);
    U32(d, background);
    return Add(22, d);
}

uint32_t M3gFile::Image2D(int format, uint32_t width, uint32_t height, const Bytes& pixels)
{
    Fields f;
    // The zero after the format marks the image immutable, and the zero after the height is the
    // length of an empty palette.
    f.Object3D().U8(static_cast<uint32_t>(format)).U8(0).U32(width).U32(height).U32(0);
    f.U32(static_cast<uint32_t>(pixels.size()));
    f.bytes.insert(f.bytes.end(), pixels.begin(), pixels.end());
    return Add(10, f.bytes);
}

uint32_t M3gFile::Texture2D(uint32_t image, uint32_t blendColourRgb, int blending, int wrapS, int wrapT,
                            int levelFilter, int imageFilter)
{
    Fields f;
    f.Object3D().Transformable().U32(image);
    f.U8(blendColourRgb >> 16 & 0xFF).U8(blendColourRgb >> 8 & 0xFF).U8(blendColourRgb & 0xFF);
    f.U8(static_cast<uint32_t>(blending)).U8(static_cast<uint32_t>(wrapS)).U8(static_cast<uint32_t>(wrapT));
    f.U8(static_cast<uint32_t>(levelFilter)).U8(static_cast<uint32_t>(imageFilter));
    return Add(17, f.bytes);
}

// The number of times sets the number of keyframes, so values must hold at least times.size() *
// components floats. The pair 0 and keyframes - 1 makes the whole sequence the valid range.
uint32_t M3gFile::KeyframeSequence(int interpolation, int repeatMode, uint32_t duration, uint32_t components,
                                   const std::vector<uint32_t>& times, const std::vector<float>& values)
{
    Fields f;
    const auto keyframes = static_cast<uint32_t>(times.size());
    f.Object3D().U8(static_cast<uint32_t>(interpolation)).U8(static_cast<uint32_t>(repeatMode)).U8(0);
    f.U32(duration).U32(0).U32(keyframes - 1).U32(components).U32(keyframes);
    // Each time is followed by its own values: with 3 components, keyframe 2 takes values[6] to
    // values[8].
    for (uint32_t i = 0; i < keyframes; ++i) {
        f.U32(times[i]);
        for (uint32_t c = 0; c < components; ++c)
            f.F32(values[i * components + c]);
    }
    return Add(19, f.bytes);
}

uint32_t M3gFile::AnimationController()
{
    Fields f;
    // Speed 1, weight 1, always active, sequence time 0 at world time 0.
    f.Object3D().F32(1.0f).F32(1.0f).U32(0).U32(0).F32(0.0f).U32(0);
    return Add(1, f.bytes);
}

uint32_t M3gFile::AnimationTrack(uint32_t sequence, uint32_t controller, uint32_t property)
{
    Fields f;
    f.Object3D().U32(sequence).U32(controller).U32(property);
    return Add(2, f.bytes);
}

Bytes M3gFile::Identifier()
{
    return {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
}

// Five bytes come before the data: one for the type and four for the length, which doesn't count
// those five.
Bytes M3gFile::Object(uint8_t type, const Bytes& data)
{
    Bytes out;
    U8(out, type);
    U32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The section's length covers the section itself: 1 byte for the compression flag, 4 for this
// length, 4 for the uncompressed size and 4 for the checksum make the 13 added to the stored
// bytes.
Bytes M3gFile::Section(const Bytes& objects, bool compress)
{
    Bytes stored = objects;
    if (compress) {
        // size goes in as the room available, which compressBound makes enough for the worst case,
        // and comes back as the length used, so the buffer is trimmed to it.
        uLongf size = compressBound(static_cast<uLong>(objects.size()));
        stored.assign(size, 0);
        compress2(stored.data(), &size, objects.data(), static_cast<uLong>(objects.size()), 9);
        stored.resize(size);
    }
    Bytes out;
    U8(out, compress ? 1 : 0);
    U32(out, static_cast<uint32_t>(stored.size() + 13));
    U32(out, static_cast<uint32_t>(objects.size()));
    out.insert(out.end(), stored.begin(), stored.end());
    // The checksum covers everything before it, flag and lengths included, so it has to be
    // appended last. Adler-32 starts from 1.
    U32(out, static_cast<uint32_t>(adler32(1, out.data(), static_cast<uInt>(out.size()))));
    return out;
}

Bytes M3gFile::Header(uint32_t totalFileSize) const
{
    Bytes d;
    U8(d, 1);
    U8(d, 0);
    U8(d, 0);  // no external references
    U32(d, totalFileSize);
    U32(d, totalFileSize);
    d.insert(d.end(), authoring_.begin(), authoring_.end());
    U8(d, 0);
    return Object(0, d);
}

Bytes M3gFile::Write(bool compress) const
{
    Bytes objects;
    for (const Bytes& o : objects_)
        objects.insert(objects.end(), o.begin(), o.end());
    // Without objects the second section is left out altogether instead of being written empty.
    const Bytes body = objects_.empty() ? Bytes{} : Section(objects, compress);
    // The header holds the file's size, which its own section is part of:
    // its length does not depend on the value.
    const size_t headerSection = Section(Header(0), false).size();
    const uint32_t total = static_cast<uint32_t>(Identifier().size() + headerSection + body.size());
    Bytes file = Identifier();
    const Bytes header = Section(Header(total), false);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace m3g_writer

// The M3G file loader: file identifier, sections (plain or zlib), checksums,
// the header and the objects of the kinds this engine has.
#include "engine_internal.h"
#include "image2d.h"
#include "scene.h"
#include "target.h"

#include <cstring>

namespace m3g {

namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t kDefaultLimit = 1024 * 1024;

constexpr int32_t kTruncated = -1200;
constexpr int32_t kBadChecksum = -1201;
constexpr int32_t kBadInflate = -1202;
constexpr int32_t kBadSize = -1203;
constexpr int32_t kBadFile = M3G_ERROR_FILE;

struct Loader : Object {
    ~Loader()
    {
        Free(data);
        Free(authoring);
        objects.ReleaseAll();
    }
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t limit = kDefaultLimit;
    int32_t done = 0;
    int32_t fileSize = 0;
    uint8_t* authoring = nullptr;
    int32_t authoringLength = 0;
    // Objects in file order; entry 0 is the header (null).
    ObjectList objects;
};

// Little-endian fields of a bounded range; the first read past the end
// marks the reader failed with its code.
struct Reader {
    const uint8_t* p;
    size_t left;
    int32_t error = 0;

    bool Take(void* out, size_t n)
    {
        if (error)
            return false;
        if (n > left) {
            error = kTruncated;
            return false;
        }
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint8_t U8()
    {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    bool Bool()
    {
        const uint8_t v = U8();
        if (v > 1)
            Bad();
        return v == 1;
    }
    void Bad()
    {
        if (!error)
            error = M3G_ERROR_FILE;
    }
};

// What one parse builds; the loader takes the objects only when it ends well.
struct Parse {
    Loader* loader;
    ObjectList built;  // index 0: the header (null)
    bool sawHeader = false;
    int32_t fileSize = 0;
    uint8_t* authoring = nullptr;
    int32_t authoringLength = 0;
};

// A reference: 0 null, else an object loaded before (index 1 is the header,
// which no reference may name), of the kind when kind >= 0.
Object* Ref(Parse& parse, Reader& r, int32_t kind, bool* ok)
{
    const uint32_t index = r.U32();
    if (r.error || index == 0)
        return nullptr;
    if (index < 2 || index > static_cast<uint32_t>(parse.built.count)) {
        r.Bad();
        return nullptr;
    }
    Object* object = parse.built.items[index - 1];
    if (!object || (kind >= 0 && object->kind != kind) || (kind == -2 && !IsNode(object))) {
        r.Bad();
        return nullptr;
    }
    *ok = true;
    return object;
}

Object* RefOf(Parse& parse, Reader& r, int32_t kind)
{
    bool ok = false;
    return Ref(parse, r, kind, &ok);
}

void ReadObject3D(Parse& parse, Reader& r, Node* node)
{
    const uint32_t userId = r.U32();
    if (node)
        node->userId = static_cast<int32_t>(userId);
    // Animation tracks are not among this engine's objects.
    if (r.U32() != 0)
        r.Bad();
    const uint32_t parameters = r.U32();
    for (uint32_t i = 0; i < parameters && !r.error; ++i) {
        r.U32();
        const uint32_t length = r.U32();
        if (length > r.left) {
            r.error = kTruncated;
            break;
        }
        r.p += length;
        r.left -= length;
    }
    (void)parse;
}

void ReadNode(Parse& parse, Reader& r, Node* node)
{
    ReadObject3D(parse, r, node);
    if (r.Bool()) {
        for (float& t : node->translation)
            t = r.F32();
        for (float& s : node->scale)
            s = r.F32();
        node->angle = r.F32() * 0.017453292f;
        for (float& a : node->axis)
            a = r.F32();
    }
    if (r.Bool())
        for (float& m : node->transform.m)
            m = r.F32();
    node->renderingEnabled = r.Bool() ? 1 : 0;
    node->pickingEnabled = r.Bool() ? 1 : 0;
    node->alphaFactor = static_cast<float>(r.U8()) / 255.0f;
    node->scope = static_cast<int32_t>(r.U32());
    if (r.Bool()) {
        r.U8();
        r.U8();
        RefOf(parse, r, -2);
        RefOf(parse, r, -2);
    }
}

void ReadGroup(Parse& parse, Reader& r, Group* group)
{
    ReadNode(parse, r, group);
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && !r.error; ++i) {
        auto* child = static_cast<Node*>(RefOf(parse, r, -2));
        if (!child || child->parent || child->kind == M3G_KIND_WORLD || child == group) {
            r.Bad();
            break;
        }
        if (!group->children.Add(child)) {
            r.error = M3G_ERROR_OUT_OF_MEMORY;
            break;
        }
        child->parent = group;
    }
}

Object* ReadVertexArray(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r, nullptr);
    const int32_t size = r.U8();
    const int32_t components = r.U8();
    const int32_t encoding = r.U8();
    const int32_t vertices = r.U16();
    if (r.error || (size != 1 && size != 2) || components < 2 || components > 4 || encoding > 1 || vertices < 1) {
        r.Bad();
        return nullptr;
    }
    VertexArray* array = NewObject<VertexArray>(M3G_KIND_VERTEX_ARRAY);
    if (!array)
        return nullptr;
    array->vertexCount = vertices;
    array->componentCount = components;
    array->componentSize = size;
    const size_t values = static_cast<size_t>(vertices) * components;
    array->data = Alloc(values * size);
    if (!array->data) {
        Release(array);
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    for (size_t i = 0; i < values && !r.error; ++i) {
        int32_t v = size == 1 ? static_cast<int8_t>(r.U8()) : static_cast<int16_t>(r.U16());
        // Delta encoding adds each value to the same component of the
        // vertex before.
        if (encoding == 1 && i >= static_cast<size_t>(components))
            v += array->At(static_cast<int32_t>(i / components) - 1, static_cast<int32_t>(i % components));
        if (size == 1)
            static_cast<int8_t*>(array->data)[i] = static_cast<int8_t>(v);
        else
            static_cast<int16_t*>(array->data)[i] = static_cast<int16_t>(v);
    }
    return array;
}

Object* ReadVertexBuffer(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r, nullptr);
    VertexBuffer* buffer = NewObject<VertexBuffer>(M3G_KIND_VERTEX_BUFFER);
    if (!buffer)
        return nullptr;
    uint8_t rgba[4] = {};
    r.Take(rgba, 4);
    buffer->defaultColour = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    auto* positions = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
    for (float& b : buffer->bias)
        b = r.F32();
    buffer->scale = r.F32();
    auto* normals = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
    auto* colours = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
    const uint32_t texCoords = r.U32();
    for (uint32_t i = 0; i < texCoords && !r.error; ++i) {
        // Texture coordinates are read past: this engine draws no textures.
        RefOf(parse, r, M3G_KIND_VERTEX_ARRAY);
        for (int k = 0; k < 4; ++k)
            r.F32();
    }
    if ((positions && positions->componentCount != 3) || (normals && normals->componentCount != 3) ||
        (colours && (colours->componentSize != 1 || colours->componentCount < 3)))
        r.Bad();
    for (VertexArray* array : {positions, normals, colours})
        if (array && positions && array->vertexCount != positions->vertexCount)
            r.Bad();
    AddRef(positions);
    AddRef(normals);
    AddRef(colours);
    buffer->positions = positions;
    buffer->normals = normals;
    buffer->colours = colours;
    buffer->vertexCount = positions ? positions->vertexCount : 0;
    return buffer;
}

Object* ReadStrips(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r, nullptr);
    const int32_t encoding = r.U8();
    uint32_t first = 0;
    uint32_t explicitCount = 0;
    const uint8_t* explicitAt = nullptr;
    int32_t width = 0;
    switch (encoding) {
    case 0: first = r.U32(); break;
    case 1: first = r.U8(); break;
    case 2: first = r.U16(); break;
    case 128:
    case 129:
    case 130:
        width = encoding == 128 ? 4 : encoding == 129 ? 1 : 2;
        explicitCount = r.U32();
        explicitAt = r.p;
        if (!r.error && explicitCount > r.left / width) {
            r.error = kTruncated;
            return nullptr;
        }
        r.p += size_t(explicitCount) * width;
        r.left -= size_t(explicitCount) * width;
        break;
    default: r.Bad(); return nullptr;
    }
    const uint32_t stripCount = r.U32();
    if (r.error || stripCount < 1 || stripCount > r.left / 4) {
        if (!r.error)
            r.error = stripCount < 1 ? kBadFile : kTruncated;
        return nullptr;
    }
    int64_t total = 0;
    IndexBuffer* strips = NewObject<IndexBuffer>(M3G_KIND_TRIANGLE_STRIP_ARRAY);
    if (!strips)
        return nullptr;
    strips->stripLengths = static_cast<int32_t*>(Alloc(size_t(stripCount) * 4));
    if (!strips->stripLengths) {
        Release(strips);
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    strips->stripCount = static_cast<int32_t>(stripCount);
    for (uint32_t i = 0; i < stripCount; ++i) {
        const uint32_t length = r.U32();
        if (length < 3 || length > 65536)
            r.Bad();
        strips->stripLengths[i] = static_cast<int32_t>(length);
        total += length;
    }
    if (r.error || total > 65536 || (explicitAt && total > explicitCount) ||
        (!explicitAt && first + total > 65536)) {
        r.Bad();
        return strips;
    }
    strips->indices = static_cast<int32_t*>(Alloc(size_t(total) * 4));
    if (!strips->indices) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return strips;
    }
    strips->indexCount = static_cast<int32_t>(total);
    for (int64_t i = 0; i < total; ++i) {
        if (!explicitAt) {
            strips->indices[i] = static_cast<int32_t>(first + i);
            continue;
        }
        Reader at{explicitAt + i * width, static_cast<size_t>(width)};
        strips->indices[i] = static_cast<int32_t>(width == 4 ? at.U32() : width == 2 ? at.U16() : at.U8());
        if (strips->indices[i] < 0 || strips->indices[i] > 65535)
            r.Bad();
    }
    return strips;
}

Object* ReadAppearance(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r, nullptr);
    Appearance* appearance = NewObject<Appearance>(M3G_KIND_APPEARANCE);
    if (!appearance)
        return nullptr;
    appearance->layer = static_cast<int8_t>(r.U8());
    // Compositing mode, fog, polygon mode, material and textures are not
    // among this engine's objects: only null references are possible.
    for (int i = 0; i < 4; ++i)
        if (r.U32() != 0)
            r.Bad();
    if (r.U32() != 0)
        r.Bad();
    if (appearance->layer < -63 || appearance->layer > 63)
        r.Bad();
    return appearance;
}

Object* ReadBackground(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r, nullptr);
    Background* background = NewObject<Background>(M3G_KIND_BACKGROUND);
    if (!background)
        return nullptr;
    uint8_t rgba[4] = {};
    r.Take(rgba, 4);
    background->argb = static_cast<int32_t>(uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 |
                                            uint32_t(rgba[1]) << 8 | rgba[2]);
    // Background images are not drawn by this engine.
    if (r.U32() != 0)
        r.Bad();
    r.U8();
    r.U8();
    for (int i = 0; i < 4; ++i)
        r.U32();
    background->depthClear = r.Bool() ? 1 : 0;
    background->colorClear = r.Bool() ? 1 : 0;
    return background;
}

Object* ReadCamera(Parse& parse, Reader& r)
{
    Camera* camera = NewObject<Camera>(M3G_KIND_CAMERA);
    if (!camera)
        return nullptr;
    ReadNode(parse, r, camera);
    camera->projection = r.U8();
    if (camera->projection == M3G_CAMERA_GENERIC) {
        for (float& m : camera->generic.m)
            m = r.F32();
    } else if (camera->projection == M3G_CAMERA_PARALLEL || camera->projection == M3G_CAMERA_PERSPECTIVE) {
        for (float& p : camera->params)
            p = r.F32();
    } else {
        r.Bad();
    }
    return camera;
}

Object* ReadMesh(Parse& parse, Reader& r)
{
    Mesh* mesh = NewObject<Mesh>(M3G_KIND_MESH);
    if (!mesh)
        return nullptr;
    ReadNode(parse, r, mesh);
    auto* vertices = static_cast<VertexBuffer*>(RefOf(parse, r, M3G_KIND_VERTEX_BUFFER));
    const uint32_t submeshes = r.U32();
    if (r.error || !vertices || submeshes < 1 || submeshes > r.left / 8) {
        r.Bad();
        return mesh;
    }
    mesh->indexBuffers = static_cast<IndexBuffer**>(Alloc(submeshes * sizeof(IndexBuffer*)));
    mesh->appearances = static_cast<Appearance**>(Alloc(submeshes * sizeof(Appearance*)));
    if (!mesh->indexBuffers || !mesh->appearances) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return mesh;
    }
    AddRef(vertices);
    mesh->vertices = vertices;
    for (uint32_t i = 0; i < submeshes; ++i) {
        auto* strips = static_cast<IndexBuffer*>(RefOf(parse, r, M3G_KIND_TRIANGLE_STRIP_ARRAY));
        auto* appearance = static_cast<Appearance*>(RefOf(parse, r, M3G_KIND_APPEARANCE));
        if (!strips)
            r.Bad();
        AddRef(strips);
        AddRef(appearance);
        mesh->indexBuffers[i] = strips;
        mesh->appearances[i] = appearance;
        mesh->submeshCount = static_cast<int32_t>(i + 1);
    }
    return mesh;
}

Object* ReadWorld(Parse& parse, Reader& r)
{
    World* world = NewObject<World>(M3G_KIND_WORLD);
    if (!world)
        return nullptr;
    ReadGroup(parse, r, world);
    auto* camera = static_cast<Camera*>(RefOf(parse, r, M3G_KIND_CAMERA));
    Object* background = RefOf(parse, r, M3G_KIND_BACKGROUND);
    AddRef(camera);
    AddRef(background);
    world->activeCamera = camera;
    world->background = background;
    return world;
}

Object* ReadGroupObject(Parse& parse, Reader& r)
{
    Group* group = NewObject<Group>(M3G_KIND_GROUP);
    if (group)
        ReadGroup(parse, r, group);
    return group;
}

void ReadHeader(Parse& parse, Reader& r)
{
    const uint8_t major = r.U8();
    const uint8_t minor = r.U8();
    const bool external = r.Bool();
    parse.fileSize = static_cast<int32_t>(r.U32());
    r.U32();
    const uint8_t* text = r.p;
    const void* end = r.error ? nullptr : std::memchr(r.p, 0, r.left);
    if (r.error)
        return;
    // External references name other files: this loader reads one file.
    if (major != 1 || minor != 0 || external || !end) {
        r.Bad();
        return;
    }
    const size_t length = static_cast<const uint8_t*>(end) - text;
    parse.authoring = static_cast<uint8_t*>(Alloc(length + 1));
    if (!parse.authoring) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return;
    }
    std::memcpy(parse.authoring, text, length);
    parse.authoringLength = static_cast<int32_t>(length);
    r.p += length + 1;
    r.left -= length + 1;
}

// One object of a section; false (with the reader's error) to stop.
bool ReadOne(Parse& parse, Reader& section)
{
    const uint8_t type = section.U8();
    const uint32_t length = section.U32();
    if (section.error)
        return false;
    if (length > section.left) {
        section.error = kTruncated;
        return false;
    }
    Reader r{section.p, length};
    section.p += length;
    section.left -= length;
    const bool first = parse.built.count == 0;
    if (first != (type == 0)) {
        section.Bad();
        return false;
    }
    Object* object = nullptr;
    switch (type) {
    case 0: ReadHeader(parse, r); break;
    case M3G_KIND_APPEARANCE: object = ReadAppearance(parse, r); break;
    case M3G_KIND_BACKGROUND: object = ReadBackground(parse, r); break;
    case M3G_KIND_CAMERA: object = ReadCamera(parse, r); break;
    case M3G_KIND_GROUP: object = ReadGroupObject(parse, r); break;
    case M3G_KIND_TRIANGLE_STRIP_ARRAY: object = ReadStrips(parse, r); break;
    case M3G_KIND_MESH: object = ReadMesh(parse, r); break;
    case M3G_KIND_VERTEX_ARRAY: object = ReadVertexArray(parse, r); break;
    case M3G_KIND_VERTEX_BUFFER: object = ReadVertexBuffer(parse, r); break;
    case M3G_KIND_WORLD: object = ReadWorld(parse, r); break;
    default:
        // External references (255) and kinds this engine does not have.
        r.Bad();
        break;
    }
    if (!r.error && r.left != 0)
        r.Bad();
    if (type != 0 && !object && !r.error)
        r.error = Ctx()->error ? Ctx()->error : M3G_ERROR_OUT_OF_MEMORY;
    bool added = true;
    if (type == 0 || object) {
        added = parse.built.Add(object);
        Release(object);  // the list holds it now
    }
    if (r.error) {
        section.error = r.error;
        return false;
    }
    if (!added) {
        section.error = M3G_ERROR_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

// One section at r; false with r.error set on failure.
bool ReadSection(Parse& parse, Reader& r)
{
    const uint8_t* start = r.p;
    const uint8_t scheme = r.U8();
    const uint32_t total = r.U32();
    const uint32_t uncompressed = r.U32();
    if (r.error)
        return false;
    if (total < 13 || total - 9 > r.left) {
        r.error = total < 13 ? kBadSize : kTruncated;
        return false;
    }
    const uint8_t* objects = r.p;
    const size_t stored = total - 13;
    r.p += stored;
    r.left -= stored;
    const uint32_t checksum = r.U32();
    if (SWV_Adler32(1, start, static_cast<int32_t>(total - 4)) != checksum) {
        r.error = kBadChecksum;
        return false;
    }
    if (scheme > 1 || uncompressed > static_cast<uint32_t>(parse.loader->limit)) {
        r.error = scheme > 1 ? kBadFile : kBadSize;
        return false;
    }
    const uint8_t* body = objects;
    uint8_t* inflated = nullptr;
    if (scheme == 1) {
        inflated = static_cast<uint8_t*>(Alloc(uncompressed ? uncompressed : 1));
        if (!inflated) {
            r.error = M3G_ERROR_OUT_OF_MEMORY;
            return false;
        }
        M3gInflateBuffer sink{inflated, static_cast<int32_t>(uncompressed), 0};
        SWV_Inflater* inflater = nullptr;
        const bool ok = SWV_InflateOpen(SWV_INFLATE_TAG, &sink, &inflater) &&
                        SWV_InflateData(objects, static_cast<int32_t>(stored), &inflater);
        const bool closed = SWV_InflateClose(&inflater) != 0;
        if (!ok || !closed || sink.used != static_cast<int32_t>(uncompressed)) {
            Free(inflated);
            r.error = kBadInflate;
            return false;
        }
        body = inflated;
    } else if (uncompressed != stored) {
        r.error = kBadSize;
        return false;
    }
    Reader section{body, uncompressed};
    while (section.left > 0 && ReadOne(parse, section)) {
    }
    Free(inflated);
    if (section.error) {
        // Inside a section whose length was right, running short is bad data.
        r.error = section.error == kTruncated ? M3G_ERROR_FILE : section.error;
        return false;
    }
    return true;
}

void ForgetParse(Parse& parse)
{
    parse.built.ReleaseAll();
    Free(parse.authoring);
    parse.authoring = nullptr;
}

Loader* LoaderOf(M3gHandle handle)
{
    return As<Loader>(handle, M3G_KIND_LOADER);
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gLoader_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    Loader* loader = NewObject<Loader>(M3G_KIND_LOADER);
    if (!loader)
        return 0;
    *out = HandleOf(loader);
    return 1;
}

int32_t m3gLoader_feed(M3gHandle handle, const uint8_t* data, int32_t length, int32_t* taken)
{
    if (!Begin())
        return 0;
    Loader* loader = LoaderOf(handle);
    if (!loader || !data)
        return Fail(M3G_ERROR_NULL);
    if (length < 0)
        return Fail(M3G_ERROR_ARGUMENT);
    if (length > loader->limit - loader->size)
        return Fail(kBadSize);
    if (loader->size + length > loader->capacity) {
        int32_t grown = loader->capacity ? loader->capacity : 4096;
        while (grown < loader->size + length)
            grown = grown > loader->limit / 2 ? loader->limit : grown * 2;
        auto* data2 = static_cast<uint8_t*>(Alloc(static_cast<size_t>(grown)));
        if (!data2)
            return 0;
        if (loader->size)
            std::memcpy(data2, loader->data, static_cast<size_t>(loader->size));
        Free(loader->data);
        loader->data = data2;
        loader->capacity = grown;
    }
    if (length)
        std::memcpy(loader->data + loader->size, data, static_cast<size_t>(length));
    loader->size += length;
    *taken = length;
    return 1;
}

int32_t m3gLoader_setSizeLimit(M3gHandle handle, int32_t bytes)
{
    if (!Begin())
        return 0;
    Loader* loader = LoaderOf(handle);
    if (!loader)
        return Fail(M3G_ERROR_NULL);
    if (bytes < 1)
        return Fail(M3G_ERROR_ARGUMENT);
    loader->limit = bytes;
    return 1;
}

int32_t m3gLoader_parse(M3gHandle handle, int32_t final, int32_t* objects)
{
    if (!Begin())
        return 0;
    Loader* loader = LoaderOf(handle);
    if (!loader)
        return Fail(M3G_ERROR_NULL);
    *objects = 0;
    Reader r{loader->data, static_cast<size_t>(loader->size)};
    uint8_t identifier[12] = {};
    if (!r.Take(identifier, 12)) {
        if (!final)
            return 1;
        return Fail(kTruncated);
    }
    if (std::memcmp(identifier, kIdentifier, 12) != 0)
        return Fail(M3G_ERROR_FILE);
    Parse parse{loader, {}, false, 0, nullptr, 0};
    while (r.left > 0 && ReadSection(parse, r)) {
    }
    if (!r.error && parse.built.count == 0)
        r.error = kTruncated;
    if (!r.error && parse.fileSize != loader->size)
        r.error = parse.fileSize > loader->size ? kTruncated : kBadSize;
    if (r.error) {
        ForgetParse(parse);
        if (r.error == kTruncated && !final)
            return 1;
        return Fail(r.error);
    }
    loader->objects.ReleaseAll();
    loader->objects = parse.built;
    Free(loader->authoring);
    loader->authoring = parse.authoring;
    loader->authoringLength = parse.authoringLength;
    loader->fileSize = parse.fileSize;
    loader->done = 1;
    *objects = loader->objects.count;
    return 1;
}

M3G_FIELD_GETTER(Loader, M3G_KIND_LOADER, m3gLoader_isDone, int32_t, done)

M3G_FIELD_GETTER(Loader, M3G_KIND_LOADER, m3gLoader_getFileSize, int32_t, fileSize)

M3G_FIELD_GETTER(Loader, M3G_KIND_LOADER, m3gLoader_getObjectCount, int32_t, objects.count)

int32_t m3gLoader_getObject(M3gHandle handle, int32_t index, M3gHandle* object)
{
    if (!Begin())
        return 0;
    Loader* loader = LoaderOf(handle);
    if (!loader)
        return Fail(M3G_ERROR_NULL);
    *object = 0;
    if (index >= 0 && index < loader->objects.count && loader->objects.items[index]) {
        AddRef(loader->objects.items[index]);
        *object = HandleOf(loader->objects.items[index]);
    }
    return 1;
}

int32_t m3gLoader_getAuthoring(M3gHandle handle, uint8_t* buffer, int32_t capacity, int32_t* count)
{
    if (!Begin())
        return 0;
    Loader* loader = LoaderOf(handle);
    if (!loader)
        return Fail(M3G_ERROR_NULL);
    if (buffer && capacity > 0)
        std::memcpy(buffer, loader->authoring,
                    static_cast<size_t>(capacity < loader->authoringLength ? capacity : loader->authoringLength));
    *count = loader->authoringLength;
    return 1;
}

int32_t m3gLoader_forget(M3gHandle handle, M3gHandle object)
{
    if (!Begin())
        return 0;
    Loader* loader = LoaderOf(handle);
    if (!loader)
        return Fail(M3G_ERROR_NULL);
    for (int32_t i = 0; i < loader->objects.count; ++i) {
        if (object && HandleOf(loader->objects.items[i]) == object) {
            Release(loader->objects.items[i]);
            loader->objects.items[i] = nullptr;
        }
    }
    return 1;
}
}

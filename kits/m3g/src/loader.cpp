// The M3G file loader: file identifier, sections (plain or zlib), checksums,
// the header and objects of every kind of the format, with their user ids,
// animation tracks and user parameters.
#include "engine_internal.h"
#include "image2d.h"
#include "objects.h"
#include "scene.h"
#include "target.h"

#include <cstring>

namespace m3g {

namespace {

// The leading twelve bytes of the fed data must equal this table; m3gLoader_parse compares them
// before it reads a section.
constexpr uint8_t kIdentifier[12] = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// 1048576 bytes. The same limit bounds the bytes a loader accepts in total and the uncompressed
// size of each single section.
constexpr int32_t kDefaultLimit = 1024 * 1024;

// This code has a second use: m3gLoader_parse takes it to mean "not all fed yet" and reports
// success with no objects unless the caller says the data is final. Raise it at file level only
// when more bytes could cure the failure.
constexpr int32_t kTruncated = -1200;
constexpr int32_t kBadChecksum = -1201;
constexpr int32_t kBadInflate = -1202;
constexpr int32_t kBadSize = -1203;
// The same code that Reader::Bad stores, for content that breaks the format rather than ends too
// early.
constexpr int32_t kBadFile = M3G_ERROR_FILE;

// Holds the raw bytes fed so far and the result of the last successful parse. The raw bytes are
// kept after a parse, because every parse starts again from the first byte.
struct Loader : Object {
    ~Loader()
    {
        Free(data);
        Free(authoring);
        objects.ReleaseAll();
    }
    // Owned buffer: size bytes are filled out of capacity allocated. It stays null until a feed
    // needs room.
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t limit = kDefaultLimit;
    // Becomes 1 when a parse succeeds and is not reset by later feeds or failed parses.
    int32_t done = 0;
    int32_t fileSize = 0;
    // Owned copy of the header's text. Its length is kept in authoringLength, and readers must go
    // by that rather than look for a terminator.
    uint8_t* authoring = nullptr;
    int32_t authoringLength = 0;
    // Objects in file order; entry 0 is the header (null).
    ObjectList objects;
};

// Little-endian fields of a bounded range; the first read past the end
// marks the reader failed with its code.
struct Reader {
    // Borrowed position in a buffer that must outlive the reader. p and left move together, so
    // code that skips bytes by hand has to change both.
    const uint8_t* p;
    size_t left;
    // Zero while all is well. Once set, further reads take nothing and yield zeros, so a method
    // can read a run of fields and test the error once at the end.
    int32_t error = 0;

    // On failure neither out nor the position is touched. The callers clear their buffers first,
    // so a failed read gives zero instead of stale bytes.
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
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // reaches the sign bit of an int.
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // The bits are copied unchanged, so NaN and infinities come through. That is why later range
    // checks are written as !(x >= 0), which a NaN fails too.
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Only 0 and 1 are valid; a larger byte marks the reader bad and reads as false.
    bool Bool()
    {
        const uint8_t v = U8();
        if (v > 1)
            Bad();
        return v == 1;
    }
    // Keeps an error that is already there, so a truncation or an out-of-memory code is not hidden
    // by the range checks that then fail on the zeros read after it.
    void Bad()
    {
        if (!error)
            error = M3G_ERROR_FILE;
    }
};

// What one parse builds; the loader takes the objects only when it ends well.
// The Object3D fields of the object being read, given to it once built.
struct Pending {
    // Filled by ReadObject3D, moved to the object by Attach, and emptied by ReadOne before and
    // after each object, so nothing leaks from one object into the next.
    uint32_t userId = 0;
    ObjectList tracks;
    UserParameter* parameters = nullptr;
    // Counts just the entries whose value pointer is set. Clear relies on this when a read stops
    // halfway through the array.
    int32_t parameterCount = 0;

    // Can be called at any point, also after Attach has taken the contents: the pointers are then
    // null and the counts zero, so nothing is freed twice.
    void Clear()
    {
        tracks.ReleaseAll();
        for (int32_t i = 0; i < parameterCount; ++i)
            Free(parameters[i].value);
        Free(parameters);
        parameters = nullptr;
        parameterCount = 0;
        userId = 0;
    }
};

// Working state of one m3gLoader_parse call. Until that call succeeds the loader keeps its earlier
// objects, and ForgetParse drops what was collected here.
struct Parse {
    Loader* loader;
    // The position in this list is what references in the file count on, so each object read must
    // add exactly one entry, in file order.
    ObjectList built;  // index 0: the header (null)
    bool sawHeader = false;
    // The size the header claims, compared with the bytes really fed once all sections are read.
    int32_t fileSize = 0;
    uint8_t* authoring = nullptr;
    int32_t authoringLength = 0;
    Pending pending;
};

// A reference: 0 null, else an object loaded before (index 1 is the header,
// which no reference may name), of the kind when kind >= 0.
Object* Ref(Parse& parse, Reader& r, int32_t kind, bool* ok)
{
    // A zero index gives null without an error, and so does a reader that has already failed.
    // Callers that need the object must test for null themselves.
    const uint32_t index = r.U32();
    if (r.error || index == 0)
        return nullptr;
    // File indices start at 1 and the list at 0. With three entries built, indices 2 and 3 are
    // valid and name items[1] and items[2]; 4 would be a forward reference and is refused. As an
    // object can only name earlier ones, references cannot form a cycle.
    if (index < 2 || index > static_cast<uint32_t>(parse.built.count)) {
        r.Bad();
        return nullptr;
    }
    Object* object = parse.built.items[index - 1];
    // A kind of -2 accepts any node, -1 would accept any object, and other values must match
    // exactly. The callers' static_casts depend on this check.
    if (!object || (kind >= 0 && object->kind != kind) || (kind == -2 && !IsNode(object))) {
        r.Bad();
        return nullptr;
    }
    *ok = true;
    return object;
}

// The pointer returned is borrowed from parse.built. A caller that stores it must take its own
// reference with AddRef or through a list's Add.
Object* RefOf(Parse& parse, Reader& r, int32_t kind)
{
    bool ok = false;
    return Ref(parse, r, kind, &ok);
}

// The user id, animation tracks and user parameters into parse.pending.
void ReadObject3D(Parse& parse, Reader& r)
{
    // Bytes are consumed in file order: user id, track count and references, then parameter count
    // and parameters. For nodes this runs inside ReadNode; the other readers call it first.
    Pending& pending = parse.pending;
    pending.userId = r.U32();
    const uint32_t tracks = r.U32();
    // Each track reference takes 4 bytes, so with 10 bytes left at most 2 tracks can be real. A
    // huge count is refused before the loop starts.
    if (!r.error && tracks > r.left / 4) {
        r.error = kTruncated;
        return;
    }
    for (uint32_t i = 0; i < tracks && !r.error; ++i) {
        // A null track reference is an error here, unlike in most other optional fields.
        Object* track = RefOf(parse, r, M3G_KIND_ANIMATION_TRACK);
        if (!track)
            r.Bad();
        else if (!pending.tracks.Add(track))
            r.error = M3G_ERROR_OUT_OF_MEMORY;
    }
    const uint32_t parameters = r.U32();
    // A parameter needs at least 8 bytes, its id and its length. The bound keeps the allocation
    // below in proportion to the data present and its size product from overflowing.
    if (!r.error && parameters > r.left / 8) {
        r.error = kTruncated;
        return;
    }
    if (r.error || parameters == 0)
        return;
    pending.parameters = static_cast<UserParameter*>(Alloc(parameters * sizeof(UserParameter)));
    if (!pending.parameters) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return;
    }
    for (uint32_t i = 0; i < parameters && !r.error; ++i) {
        const int32_t id = static_cast<int32_t>(r.U32());
        const uint32_t length = r.U32();
        if (r.error)
            break;
        // Checked before the allocation, so a false length cannot ask for more memory than the
        // object has bytes.
        if (length > r.left) {
            r.error = kTruncated;
            break;
        }
        // A parameter id appears once per object.
        for (int32_t k = 0; k < pending.parameterCount; ++k)
            if (pending.parameters[k].id == id)
                r.Bad();
        // An empty value still gets one byte, so that a null pointer from Alloc can only mean
        // failure.
        auto* value = static_cast<uint8_t*>(Alloc(length ? length : 1));
        if (!value) {
            r.error = M3G_ERROR_OUT_OF_MEMORY;
            break;
        }
        r.Take(value, length);
        // Recorded even when the id was a duplicate and the reader is already marked bad, because
        // from here on Clear is what frees the value.
        pending.parameters[pending.parameterCount++] = UserParameter{id, static_cast<int32_t>(length), value};
    }
}

// Gives the pending Object3D fields to the built object: user id and
// tracks to nodes (the objects this engine animates), user parameters to
// any object.
void Attach(Parse& parse, Object* object)
{
    // Ownership moves rather than being shared: after each copy the pending side is reset, so the
    // Clear that follows in ReadOne does not release what the object now holds.
    Pending& pending = parse.pending;
    if (IsNode(object)) {
        auto* node = static_cast<Node*>(object);
        node->userId = static_cast<int32_t>(pending.userId);
        // A plain copy of the list takes over its references; resetting pending.tracks right after
        // keeps them from being released a second time.
        node->tracks = pending.tracks;
        pending.tracks = ObjectList{};
    }
    // Assigned without freeing an earlier array, so this must run at most once per object.
    object->parameters = pending.parameters;
    object->parameterCount = pending.parameterCount;
    pending.parameters = nullptr;
    pending.parameterCount = 0;
}

// The Transformable fields (of nodes and textures): an optional component
// transform (translation, scale, orientation in degrees about an axis),
// then an optional general 4x4 matrix. Absent parts keep what they hold.
void ReadTransformable(Reader& r, float* translation, float* scale, float* angle, float* axis, Matrix* transform)
{
    // Ten floats in file order: three of translation, three of scale, the angle, three of axis.
    // The angle is multiplied by pi/180, so 90 degrees is stored as about 1.5708 radians.
    if (r.Bool()) {
        for (int i = 0; i < 3; ++i)
            translation[i] = r.F32();
        for (int i = 0; i < 3; ++i)
            scale[i] = r.F32();
        *angle = r.F32() * 0.017453292f;
        for (int i = 0; i < 3; ++i)
            axis[i] = r.F32();
    }
    // The flag is read whether or not the component part was there. The sixteen floats go into the
    // matrix in its own storage order.
    if (r.Bool())
        for (float& m : transform->m)
            m = r.F32();
}

// Reads the part common to all node kinds, so each node reader calls it before its own fields. The
// node must exist already, which is why those readers create their object first and the others
// read the Object3D fields first.
void ReadNode(Parse& parse, Reader& r, Node* node)
{
    ReadObject3D(parse, r);
    ReadTransformable(r, node->translation, node->scale, &node->angle, node->axis, &node->transform);
    node->renderingEnabled = r.Bool() ? 1 : 0;
    node->pickingEnabled = r.Bool() ? 1 : 0;
    // Maps the byte to 0..1: 255 gives exactly 1.0 and 128 gives about 0.502.
    node->alphaFactor = static_cast<float>(r.U8()) / 255.0f;
    node->scope = static_cast<int32_t>(r.U32());
    // Alignment is optional; without it the node keeps the targets and references it was created
    // with.
    if (r.Bool()) {
        const int32_t zTarget = r.U8();
        const int32_t yTarget = r.U8();
        auto* zReference = static_cast<Node*>(RefOf(parse, r, -2));
        auto* yReference = static_cast<Node*>(RefOf(parse, r, -2));
        // Both targets must lie in 144..148. The test comes before the AddRef calls, so the early
        // return leaves no reference taken that nobody would release.
        if (zTarget < 144 || zTarget > 148 || yTarget < 144 || yTarget > 148) {
            r.Bad();
            return;
        }
        node->alignTarget[0] = zTarget;
        node->alignTarget[1] = yTarget;
        AddRef(zReference);
        AddRef(yReference);
        node->alignReference[0] = zReference;
        node->alignReference[1] = yReference;
    }
}

// Fills plain groups and worlds alike, since ReadWorld passes its World here.
void ReadGroup(Parse& parse, Reader& r, Group* group)
{
    ReadNode(parse, r, group);
    const uint32_t count = r.U32();
    // The count needs no bound of its own: each child reads 4 bytes, so a false count ends at the
    // first read past the object.
    for (uint32_t i = 0; i < count && !r.error; ++i) {
        auto* child = static_cast<Node*>(RefOf(parse, r, -2));
        // A child may have one parent only and a world can be nobody's child, which keeps the
        // scene a tree. A skeleton already claimed by a skinned mesh is refused by the same parent
        // test.
        if (!child || child->parent || child->kind == M3G_KIND_WORLD || child == group) {
            r.Bad();
            break;
        }
        if (!group->children.Add(child)) {
            r.error = M3G_ERROR_OUT_OF_MEMORY;
            break;
        }
        // Set once the list has accepted the child. The back pointer takes no reference, so parent
        // and child do not keep each other alive.
        child->parent = group;
    }
}

Object* ReadVertexArray(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    const int32_t size = r.U8();
    const int32_t components = r.U8();
    const int32_t encoding = r.U8();
    const int32_t vertices = r.U16();
    // Components are 1 or 2 bytes wide, with 2 to 4 of them per vertex and at least one vertex.
    // This runs before the allocation, so its size is known to be positive.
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
    // At most 65535 x 4 values, as the vertex count comes from 16 bits.
    const size_t values = static_cast<size_t>(vertices) * components;
    array->data = Alloc(values * size);
    if (!array->data) {
        Release(array);
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    for (size_t i = 0; i < values && !r.error; ++i) {
        // The narrow casts restore the sign: a byte of 0xFF is -1, not 255.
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

// The arrays may be missing, but those present must agree with the positions in vertex count.
// References are taken even if a check failed, and the half-valid buffer goes back to ReadOne,
// which stops the parse.
Object* ReadVertexBuffer(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    VertexBuffer* buffer = NewObject<VertexBuffer>(M3G_KIND_VERTEX_BUFFER);
    if (!buffer)
        return nullptr;
    uint8_t rgba[4] = {};
    r.Take(rgba, 4);
    // The file stores red, green, blue, alpha; the engine's word has alpha on top. Bytes 10 20 30
    // FF in hex become 0xFF102030.
    buffer->defaultColour = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    auto* positions = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
    for (float& b : buffer->bias)
        b = r.F32();
    buffer->scale = r.F32();
    auto* normals = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
    auto* colours = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
    // The buffer has room for two texture coordinate sets. A larger count marks the reader bad,
    // and that also keeps the loop below from starting and writing past the arrays.
    const uint32_t texCoords = r.U32();
    if (texCoords > 2)
        r.Bad();
    for (uint32_t i = 0; i < texCoords && !r.error; ++i) {
        auto* array = static_cast<VertexArray*>(RefOf(parse, r, M3G_KIND_VERTEX_ARRAY));
        for (float& b : buffer->texBias[i])
            b = r.F32();
        buffer->texScale[i] = r.F32();
        // A listed set must name an array, of 2 or 3 components. Its vertex count can be compared
        // only when there are positions.
        if (!array || array->componentCount > 3 || (positions && array->vertexCount != positions->vertexCount))
            r.Bad();
        AddRef(array);
        buffer->texCoords[i] = array;
    }
    // Positions and normals need exactly 3 components; colours need byte components, 3 or 4 of
    // them.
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
    // Zero without positions, even if other arrays are present.
    buffer->vertexCount = positions ? positions->vertexCount : 0;
    return buffer;
}

// Turns both forms of the file, implicit runs and explicit index lists, into one flat index array
// plus the strip lengths. Implicit encodings store just a first index and number the vertices
// upwards from it.
Object* ReadStrips(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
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
        // Bytes per stored index: 4 for encoding 128, 1 for 129 and 2 for 130.
        width = encoding == 128 ? 4 : encoding == 129 ? 1 : 2;
        explicitCount = r.U32();
        // Remembers where the indices start and skips them, because the strip lengths that say how
        // many are used come after them.
        explicitAt = r.p;
        // Dividing the remaining bytes avoids the overflow that multiplying the count by the width
        // could give in 32 bits.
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
    // Each length takes 4 bytes, which bounds the allocation below. A count of zero is bad content
    // and not a short object, so the two get different codes.
    if (r.error || stripCount < 1 || stripCount > r.left / 4) {
        if (!r.error)
            r.error = stripCount < 1 ? kBadFile : kTruncated;
        return nullptr;
    }
    // 64 bits wide, so that summing many 32-bit lengths cannot wrap before the limit is tested.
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
        // A strip needs three vertices to form a triangle. The loop runs on after a bad length, as
        // the error is tested once after it.
        if (length < 3 || length > 65536)
            r.Bad();
        strips->stripLengths[i] = static_cast<int32_t>(length);
        total += length;
    }
    // Indices must end up in 0..65535. For implicit strips the last one is first + total - 1, so
    // first 65530 with a total of 6 is allowed and a total of 7 is not. Explicit lists may hold
    // more indices than the strips use, but not fewer.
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
        // A small reader over one stored index reuses the little-endian decoding without moving r,
        // which already stands after the strip lengths.
        Reader at{explicitAt + i * width, static_cast<size_t>(width)};
        strips->indices[i] = static_cast<int32_t>(width == 4 ? at.U32() : width == 2 ? at.U16() : at.U8());
        // A 4-byte index of 0x80000000 or more turns negative in the cast, so both ends are
        // tested.
        if (strips->indices[i] < 0 || strips->indices[i] > 65535)
            r.Bad();
    }
    return strips;
}

Object* ReadAppearance(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    Appearance* appearance = NewObject<Appearance>(M3G_KIND_APPEARANCE);
    if (!appearance)
        return nullptr;
    // The byte is signed: 0xFF is layer -1. The range -63..63 is checked at the end of the method.
    appearance->layer = static_cast<int8_t>(r.U8());
    // The order of this table is the order of the references in the file and must match kinds
    // entry by entry. Each of the four may be null.
    Object** parts[4] = {&appearance->compositingMode, &appearance->fog, &appearance->polygonMode,
                         &appearance->material};
    const int32_t kinds[4] = {M3G_KIND_COMPOSITING_MODE, M3G_KIND_FOG, M3G_KIND_POLYGON_MODE, M3G_KIND_MATERIAL};
    for (int i = 0; i < 4; ++i) {
        *parts[i] = RefOf(parse, r, kinds[i]);
        AddRef(*parts[i]);
    }
    const uint32_t textures = r.U32();
    // Two texture slots exist; marking the reader bad also skips the loop that would write past
    // them.
    if (textures > 2)
        r.Bad();
    for (uint32_t i = 0; i < textures && !r.error; ++i) {
        appearance->textures[i] = RefOf(parse, r, M3G_KIND_TEXTURE2D);
        AddRef(appearance->textures[i]);
    }
    if (appearance->layer < -63 || appearance->layer > 63)
        r.Bad();
    return appearance;
}

Object* ReadBackground(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    Background* background = NewObject<Background>(M3G_KIND_BACKGROUND);
    if (!background)
        return nullptr;
    uint8_t rgba[4] = {};
    r.Take(rgba, 4);
    background->argb = static_cast<int32_t>(uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 |
                                            uint32_t(rgba[1]) << 8 | rgba[2]);
    background->image = RefOf(parse, r, M3G_KIND_IMAGE2D);
    AddRef(background->image);
    background->modeX = r.U8();
    background->modeY = r.U8();
    for (int32_t& c : background->crop)
        c = static_cast<int32_t>(r.U32());
    const auto* image = static_cast<const Image2D*>(background->image);
    // The image may be absent, but if given it must be RGB or RGBA. Crop entries 2 and 3 must not
    // be negative, while entries 0 and 1 may be.
    if ((image && image->format != M3G_RGB && image->format != M3G_RGBA) || background->modeX < 32 ||
        background->modeX > 33 || background->modeY < 32 || background->modeY > 33 || background->crop[2] < 0 ||
        background->crop[3] < 0)
        r.Bad();
    background->depthClear = r.Bool() ? 1 : 0;
    background->colorClear = r.Bool() ? 1 : 0;
    return background;
}

// The projection byte decides what follows: sixteen matrix floats for a generic camera, or the
// params for the parallel and perspective ones. Any other value leaves the length of the rest
// unknown and is an error.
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

// The Mesh fields (node, vertex buffer, submeshes) of any kind of mesh.
void ReadMeshFields(Parse& parse, Reader& r, Mesh* mesh)
{
    ReadNode(parse, r, mesh);
    auto* vertices = static_cast<VertexBuffer*>(RefOf(parse, r, M3G_KIND_VERTEX_BUFFER));
    const uint32_t submeshes = r.U32();
    // A submesh is two references, 8 bytes, so the count is bounded by the bytes left. The vertex
    // buffer is required.
    if (r.error || !vertices || submeshes < 1 || submeshes > r.left / 8) {
        r.Bad();
        return;
    }
    mesh->indexBuffers = static_cast<IndexBuffer**>(Alloc(submeshes * sizeof(IndexBuffer*)));
    mesh->appearances = static_cast<Appearance**>(Alloc(submeshes * sizeof(Appearance*)));
    if (!mesh->indexBuffers || !mesh->appearances) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return;
    }
    AddRef(vertices);
    mesh->vertices = vertices;
    // The two arrays are filled in step, and submeshCount grows only after both entries are
    // written, so it never covers an unset pointer. An appearance may be null, an index buffer may
    // not.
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
}

Object* ReadMesh(Parse& parse, Reader& r)
{
    Mesh* mesh = NewObject<Mesh>(M3G_KIND_MESH);
    if (mesh)
        ReadMeshFields(parse, r, mesh);
    return mesh;
}

Object* ReadMorphingMesh(Parse& parse, Reader& r)
{
    MorphingMesh* mesh = NewObject<MorphingMesh>(M3G_KIND_MORPHING_MESH);
    if (!mesh)
        return nullptr;
    ReadMeshFields(parse, r, mesh);
    const uint32_t targets = r.U32();
    // Each target takes 8 bytes, a reference and a weight. This test also catches an error left by
    // ReadMeshFields, in which case Bad keeps the earlier code.
    if (r.error || targets > r.left / 8) {
        r.Bad();
        return mesh;
    }
    // Zero targets are allowed; asking for at least one entry keeps a null result meaning out of
    // memory.
    const size_t n = targets ? targets : 1;
    mesh->targets = static_cast<VertexBuffer**>(Alloc(n * sizeof(VertexBuffer*)));
    mesh->weights = static_cast<float*>(Alloc(n * sizeof(float)));
    if (!mesh->targets || !mesh->weights) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return mesh;
    }
    for (uint32_t i = 0; i < targets && !r.error; ++i) {
        auto* target = static_cast<VertexBuffer*>(RefOf(parse, r, M3G_KIND_VERTEX_BUFFER));
        const float weight = r.F32();
        if (!target) {
            r.Bad();
            break;
        }
        AddRef(target);
        mesh->targets[i] = target;
        mesh->weights[i] = weight;
        // Raised after the entry is complete, so a failure in the middle leaves the count at the
        // entries that hold a reference.
        mesh->targetCount = static_cast<int32_t>(i + 1);
    }
    return mesh;
}

// The skeleton must be linked under the mesh before the bones are read, and its own tree is
// complete by then because its nodes came earlier in the file. The bone checks below walk that
// tree through the parent pointers.
Object* ReadSkinnedMesh(Parse& parse, Reader& r)
{
    SkinnedMesh* mesh = NewObject<SkinnedMesh>(M3G_KIND_SKINNED_MESH);
    if (!mesh)
        return nullptr;
    ReadMeshFields(parse, r, mesh);
    auto* skeleton = static_cast<Group*>(RefOf(parse, r, M3G_KIND_GROUP));
    // The skeleton is required and must be free: one that already sits in a group or another mesh
    // is refused, so it keeps a single parent.
    if (!skeleton || skeleton->parent) {
        r.Bad();
        return mesh;
    }
    AddRef(skeleton);
    skeleton->parent = mesh;
    mesh->skeleton = skeleton;
    const uint32_t bones = r.U32();
    // A bone record is 16 bytes: node reference, first vertex, vertex count and weight.
    if (r.error || bones > r.left / 16) {
        r.Bad();
        return mesh;
    }
    mesh->influences = static_cast<BoneInfluence*>(Alloc((bones ? bones : 1) * sizeof(BoneInfluence)));
    if (!mesh->influences) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return mesh;
    }
    for (uint32_t i = 0; i < bones && !r.error; ++i) {
        auto* bone = static_cast<Node*>(RefOf(parse, r, -2));
        const uint32_t first = r.U32();
        const uint32_t count = r.U32();
        const int32_t weight = static_cast<int32_t>(r.U32());
        bool inSkeleton = false;
        // Climbs from the bone towards the root until it meets the skeleton. The skeleton itself
        // passes as a bone; a node outside its tree runs to a null parent and fails.
        for (const Node* n = bone; n && !inSkeleton; n = n->parent)
            inSkeleton = n == skeleton;
        // Subtracting from 65535 instead of adding the two keeps the test from wrapping: first
        // 65000 allows a count up to 535.
        if (r.error || !inSkeleton || weight < 1 || count < 1 || first > 65535 || count > 65535 - first) {
            r.Bad();
            break;
        }
        // The pose in the file is the rest pose.
        Matrix toMesh;
        // Each ancestor's transform is multiplied on the left, from the bone up to and including
        // the skeleton, which gives bone space to mesh space. The mesh's own transform stays out
        // of it.
        for (const Node* n = bone; n; n = n->parent) {
            toMesh = Multiply(n->Composite(), toMesh);
            if (n == skeleton)
                break;
        }
        Matrix rest;
        // The inverse takes a mesh-space vertex into the bone's rest space. A bone whose chain
        // cannot be inverted, for example with a scale of zero, is refused.
        if (!Invert(toMesh, &rest)) {
            r.Bad();
            break;
        }
        AddRef(bone);
        mesh->influences[i] = BoneInfluence{bone, weight, static_cast<int32_t>(first), static_cast<int32_t>(count),
                                            rest};
        mesh->influenceCount = static_cast<int32_t>(i + 1);
    }
    return mesh;
}

// Three bytes in red, green, blue order into 0x00RRGGBB; the top byte stays zero.
uint32_t Rgb(Reader& r)
{
    uint8_t rgb[3] = {};
    r.Take(rgb, 3);
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

// Four bytes in red, green, blue, alpha order into 0xAARRGGBB.
uint32_t Argb(Reader& r)
{
    uint8_t rgba[4] = {};
    r.Take(rgba, 4);
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

Object* ReadAnimationController(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    AnimationController* controller = NewObject<AnimationController>(M3G_KIND_ANIMATION_CONTROLLER);
    if (!controller)
        return nullptr;
    controller->speed = r.F32();
    controller->weight = r.F32();
    controller->activeStart = static_cast<int32_t>(r.U32());
    controller->activeEnd = static_cast<int32_t>(r.U32());
    controller->refPosition = r.F32();
    controller->refWorldTime = static_cast<int32_t>(r.U32());
    // The negated comparison refuses a NaN weight as well as a negative one. Equal start and end
    // times are accepted.
    if (!(controller->weight >= 0) || controller->activeStart > controller->activeEnd)
        r.Bad();
    return controller;
}

Object* ReadAnimationTrack(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    AnimationTrack* track = NewObject<AnimationTrack>(M3G_KIND_ANIMATION_TRACK);
    if (!track)
        return nullptr;
    track->sequence = static_cast<KeyframeSequence*>(RefOf(parse, r, M3G_KIND_KEYFRAME_SEQUENCE));
    AddRef(track->sequence);
    track->controller = static_cast<AnimationController*>(RefOf(parse, r, M3G_KIND_ANIMATION_CONTROLLER));
    AddRef(track->controller);
    track->property = static_cast<int32_t>(r.U32());
    // The sequence is required and the controller optional. Property numbers run from 256 to 276.
    if (!track->sequence || track->property < 256 || track->property > 276)
        r.Bad();
    return track;
}

Object* ReadKeyframeSequence(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    const int32_t interpolation = r.U8();
    const int32_t repeatMode = r.U8();
    const int32_t encoding = r.U8();
    const uint32_t duration = r.U32();
    const uint32_t first = r.U32();
    const uint32_t last = r.U32();
    const uint32_t components = r.U32();
    const uint32_t keyframes = r.U32();
    // All header fields are read before any is judged, so a short object is reported as truncated
    // and not as out of range.
    if (r.error)
        return nullptr;
    const uint32_t valueBytes = encoding == 0 ? 4 : encoding == 1 ? 1 : 2;
    // Bounds everything used as a size or an index later: at most 16 components fits the bias and
    // scale arrays below, and first and last must both name an existing keyframe. First may be
    // greater than last.
    if (interpolation < M3G_INTERPOLATION_LINEAR || interpolation > M3G_INTERPOLATION_STEP ||
        (repeatMode != M3G_REPEAT_CONSTANT && repeatMode != M3G_REPEAT_LOOP) || encoding > 2 || duration < 1 ||
        duration > 0x7FFFFFFF || components < 1 || components > 16 || keyframes < 1 || keyframes > 65535 ||
        first >= keyframes || last >= keyframes) {
        r.Bad();
        return nullptr;
    }
    // Computed in 64 bits before allocating. Ten keyframes of 3 components at 2 bytes each need 10
    // x (4 + 6) = 100 bytes. The bias and scale floats are not counted here; the reader's own
    // bound covers them.
    if (uint64_t(keyframes) * (4 + uint64_t(components) * valueBytes) > r.left) {
        r.error = kTruncated;
        return nullptr;
    }
    KeyframeSequence* k = NewObject<KeyframeSequence>(M3G_KIND_KEYFRAME_SEQUENCE);
    if (!k)
        return nullptr;
    k->keyframes = static_cast<int32_t>(keyframes);
    k->components = static_cast<int32_t>(components);
    k->interpolation = interpolation;
    k->repeatMode = repeatMode;
    k->duration = static_cast<int32_t>(duration);
    k->validFirst = static_cast<int32_t>(first);
    k->validLast = static_cast<int32_t>(last);
    k->times = static_cast<int32_t*>(Alloc(size_t(keyframes) * sizeof(int32_t)));
    k->values = static_cast<float*>(Alloc(size_t(keyframes) * components * sizeof(float)));
    if (!k->times || !k->values) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return k;
    }
    // Quantised values: bias + scale x (value / largest value).
    float bias[16] = {}, scale[16] = {};
    // All biases come first, then all scales, one of each per component. Encoding 0 stores plain
    // floats and has neither.
    if (encoding != 0) {
        for (uint32_t c = 0; c < components; ++c)
            bias[c] = r.F32();
        for (uint32_t c = 0; c < components; ++c)
            scale[c] = r.F32();
    }
    int32_t previous = 0;
    for (uint32_t i = 0; i < keyframes && !r.error; ++i) {
        const uint32_t time = r.U32();
        // Times must not go backwards, though equal neighbours are allowed. The first is compared
        // with zero, which the test for the top bit already ensures.
        if (time > 0x7FFFFFFF || static_cast<int32_t>(time) < previous)
            r.Bad();
        previous = static_cast<int32_t>(time);
        k->times[i] = previous;
        for (uint32_t c = 0; c < components; ++c) {
            float& value = k->values[size_t(i) * components + c];
            if (encoding == 0)
                value = r.F32();
            else if (encoding == 1)
                value = bias[c] + scale[c] * static_cast<float>(r.U8()) / 255.0f;
            else
                value = bias[c] + scale[c] * static_cast<float>(r.U16()) / 65535.0f;
        }
    }
    return k;
}

// A byte array of the file: its length and where its bytes are, or null
// when the array runs past the object.
const uint8_t* ByteArray(Reader& r, uint32_t* length)
{
    *length = r.U32();
    if (r.error)
        return nullptr;
    if (*length > r.left) {
        r.error = kTruncated;
        return nullptr;
    }
    // Points into the reader's buffer without copying, so the bytes must be used before
    // ReadSection frees an inflated section.
    const uint8_t* bytes = r.p;
    r.p += *length;
    r.left -= *length;
    return bytes;
}

Object* ReadImage2D(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    const int32_t format = r.U8();
    const bool isMutable = r.Bool();
    const uint32_t width = r.U32();
    const uint32_t height = r.U32();
    const int32_t bpp = BytesPerPixel(format);
    // A bpp of zero marks an unknown format. With both sides limited, the pixel count is at most
    // 4096 x 4096, which the size computations below can hold.
    if (r.error || bpp == 0 || width < 1 || height < 1 || width > uint32_t(kMaxImageSide) ||
        height > uint32_t(kMaxImageSide)) {
        r.Bad();
        return nullptr;
    }
    Image2D* image = NewImage(format, static_cast<int32_t>(width), static_cast<int32_t>(height), isMutable);
    if (!image) {
        // NewImage reports through the context's error, so that code is carried into the reader,
        // with out of memory as the fallback.
        r.error = Ctx()->error ? Ctx()->error : M3G_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    const size_t count = size_t(width) * height;
    // A mutable image has no palette or pixel arrays after its size; trailing bytes would be
    // caught by the length check in ReadOne.
    if (isMutable) {
        // A mutable image starts white and opaque, as one made by the API.
        for (size_t i = 0; i < count; ++i) {
            static const uint8_t kWhite[4] = {255, 255, 255, 255};
            StorePixel(image, i, kWhite);
        }
        return image;
    }
    uint32_t paletteBytes = 0, pixelBytes = 0;
    const uint8_t* palette = ByteArray(r, &paletteBytes);
    const uint8_t* pixels = ByteArray(r, &pixelBytes);
    if (r.error)
        return image;
    // A non-empty palette means the pixel array holds indices. For a 3-byte format, 768 palette
    // bytes are 256 entries, the most one index byte can reach.
    if (paletteBytes > 0) {
        // One index byte per pixel into at most 256 entries.
        if (paletteBytes % bpp != 0 || paletteBytes / bpp > 256 || pixelBytes != count) {
            r.Bad();
            return image;
        }
        static const uint8_t kZero[4] = {};
        const uint32_t entries = paletteBytes / bpp;
        for (size_t i = 0; i < count; ++i)
            StorePixel(image, i, pixels[i] < entries ? palette + size_t(pixels[i]) * bpp : kZero);
        return image;
    }
    // Without a palette the array must hold exactly the raw pixels, so an RGB image of 2 x 2 needs
    // 12 bytes.
    if (pixelBytes != count * bpp) {
        r.Bad();
        return image;
    }
    for (size_t i = 0; i < count; ++i)
        StorePixel(image, i, pixels + i * bpp);
    return image;
}

Object* ReadCompositingMode(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    CompositingMode* mode = NewObject<CompositingMode>(M3G_KIND_COMPOSITING_MODE);
    if (!mode)
        return nullptr;
    mode->depthTest = r.Bool() ? 1 : 0;
    mode->depthWrite = r.Bool() ? 1 : 0;
    mode->colorWrite = r.Bool() ? 1 : 0;
    mode->alphaWrite = r.Bool() ? 1 : 0;
    mode->blending = r.U8();
    // The stored byte becomes a float in 0..1, to compare with alpha on the same scale.
    mode->alphaThreshold = static_cast<float>(r.U8()) / 255.0f;
    mode->depthOffsetFactor = r.F32();
    mode->depthOffsetUnits = r.F32();
    if (mode->blending < 64 || mode->blending > 68)
        r.Bad();
    return mode;
}

Object* ReadFog(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    Fog* fog = NewObject<Fog>(M3G_KIND_FOG);
    if (!fog)
        return nullptr;
    fog->color = static_cast<int32_t>(Rgb(r));
    fog->mode = r.U8();
    // The mode decides the fields that follow: 80 is followed by one density, 81 by a near and a
    // far distance. An unknown mode cannot be read further.
    if (fog->mode == 80) {
        fog->density = r.F32();
        if (!(fog->density >= 0))
            r.Bad();
    } else if (fog->mode == 81) {
        fog->nearDistance = r.F32();
        fog->farDistance = r.F32();
    } else {
        r.Bad();
    }
    return fog;
}

Object* ReadPolygonMode(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    PolygonMode* mode = NewObject<PolygonMode>(M3G_KIND_POLYGON_MODE);
    if (!mode)
        return nullptr;
    mode->culling = r.U8();
    mode->shading = r.U8();
    mode->winding = r.U8();
    mode->twoSided = r.Bool() ? 1 : 0;
    mode->localCamera = r.Bool() ? 1 : 0;
    mode->perspective = r.Bool() ? 1 : 0;
    // Each enumeration has its own range: culling 160..162, shading 164..165, winding 168..169.
    if (mode->culling < 160 || mode->culling > 162 || mode->shading < 164 || mode->shading > 165 ||
        mode->winding < 168 || mode->winding > 169)
        r.Bad();
    return mode;
}

Object* ReadMaterial(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    Material* material = NewObject<Material>(M3G_KIND_MATERIAL);
    if (!material)
        return nullptr;
    material->ambient = static_cast<int32_t>(Rgb(r));
    material->diffuse = static_cast<int32_t>(Argb(r));
    material->emissive = static_cast<int32_t>(Rgb(r));
    material->specular = static_cast<int32_t>(Rgb(r));
    material->shininess = r.F32();
    material->vertexColorTracking = r.Bool() ? 1 : 0;
    // Written as a negated range so that NaN fails along with values outside 0..128.
    if (!(material->shininess >= 0 && material->shininess <= 128))
        r.Bad();
    return material;
}

Object* ReadTexture2D(Parse& parse, Reader& r)
{
    ReadObject3D(parse, r);
    Texture2D* texture = NewObject<Texture2D>(M3G_KIND_TEXTURE2D);
    if (!texture)
        return nullptr;
    // A texture is transformable and the file stores its transform before
    // the image; this engine does not map textures, so the transform is
    // read past.
    float translation[3], scale[3], angle, axis[3];
    Matrix transform;
    // These locals receive the transform only to move the reader past it. Absent parts leave them
    // unset, so they must not be used afterwards.
    ReadTransformable(r, translation, scale, &angle, axis, &transform);
    texture->image = static_cast<Image2D*>(RefOf(parse, r, M3G_KIND_IMAGE2D));
    AddRef(texture->image);
    texture->blendColor = static_cast<int32_t>(Rgb(r));
    texture->blending = r.U8();
    texture->wrapS = r.U8();
    texture->wrapT = r.U8();
    texture->levelFilter = r.U8();
    texture->imageFilter = r.U8();
    // The image is required. The two filters have different ranges: the level filter may be
    // 208..210, the image filter only 209..210.
    if (!texture->image || texture->blending < 224 || texture->blending > 228 || texture->wrapS < 240 ||
        texture->wrapS > 241 || texture->wrapT < 240 || texture->wrapT > 241 || texture->levelFilter < 208 ||
        texture->levelFilter > 210 || texture->imageFilter < 209 || texture->imageFilter > 210)
        r.Bad();
    return texture;
}

Object* ReadLight(Parse& parse, Reader& r)
{
    Light* light = NewObject<Light>(M3G_KIND_LIGHT);
    if (!light)
        return nullptr;
    ReadNode(parse, r, light);
    for (float& a : light->attenuation)
        a = r.F32();
    light->colour = static_cast<int32_t>(Rgb(r));
    light->mode = r.U8();
    light->intensity = r.F32();
    light->spotAngle = r.F32();
    light->spotExponent = r.F32();
    // Attenuation, cone angle and exponent are checked for every light mode, not just for spots.
    // The angle is compared in degrees, 0 to 90.
    if (light->mode < M3G_LIGHT_AMBIENT || light->mode > M3G_LIGHT_SPOT || !(light->attenuation[0] >= 0) ||
        !(light->attenuation[1] >= 0) || !(light->attenuation[2] >= 0) ||
        !(light->spotAngle >= 0 && light->spotAngle <= 90) ||
        !(light->spotExponent >= 0 && light->spotExponent <= 128))
        r.Bad();
    return light;
}

Object* ReadSprite3D(Parse& parse, Reader& r)
{
    Sprite3D* sprite = NewObject<Sprite3D>(M3G_KIND_SPRITE3D);
    if (!sprite)
        return nullptr;
    ReadNode(parse, r, sprite);
    sprite->image = RefOf(parse, r, M3G_KIND_IMAGE2D);
    AddRef(sprite->image);
    sprite->appearance = RefOf(parse, r, M3G_KIND_APPEARANCE);
    AddRef(sprite->appearance);
    sprite->scaled = r.Bool() ? 1 : 0;
    for (int32_t& c : sprite->crop)
        c = static_cast<int32_t>(r.U32());
    // A sprite must have an image; a null appearance is accepted.
    if (!sprite->image)
        r.Bad();
    return sprite;
}

// A world is read as a group first, then its active camera and background. Both may be null.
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

// Makes no object: it fills parse directly, and ReadOne adds a null entry for it so that file
// indices stay in step.
void ReadHeader(Parse& parse, Reader& r)
{
    const uint8_t major = r.U8();
    const uint8_t minor = r.U8();
    const bool external = r.Bool();
    parse.fileSize = static_cast<int32_t>(r.U32());
    // This field is read past; only the size before it is compared with the fed data.
    r.U32();
    const uint8_t* text = r.p;
    // The text must end with a zero inside the object. The search is limited to the bytes left,
    // and skipped when an earlier read failed.
    const void* end = r.error ? nullptr : std::memchr(r.p, 0, r.left);
    if (r.error)
        return;
    // External references name other files: this loader reads one file.
    if (major != 1 || minor != 0 || external || !end) {
        r.Bad();
        return;
    }
    const size_t length = static_cast<const uint8_t*>(end) - text;
    // The extra byte keeps the request above zero for an empty text; authoringLength does not
    // count it.
    parse.authoring = static_cast<uint8_t*>(Alloc(length + 1));
    if (!parse.authoring) {
        r.error = M3G_ERROR_OUT_OF_MEMORY;
        return;
    }
    std::memcpy(parse.authoring, text, length);
    parse.authoringLength = static_cast<int32_t>(length);
    // Steps over the text and its zero. ReadOne then requires the reader to be empty, so the zero
    // has to be the object's last byte.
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
    // The object gets a reader of its own, limited to its stated length, and the section moves on
    // at once. A reader below cannot stray into the next object.
    Reader r{section.p, length};
    section.p += length;
    section.left -= length;
    const bool first = parse.built.count == 0;
    // Fails unless the first object, and no other, is the header. Later code can thus count on
    // entry 0 being null.
    if (first != (type == 0)) {
        section.Bad();
        return false;
    }
    Object* object = nullptr;
    parse.pending.Clear();
    switch (type) {
    case 0: ReadHeader(parse, r); break;
    case M3G_KIND_ANIMATION_CONTROLLER: object = ReadAnimationController(parse, r); break;
    case M3G_KIND_ANIMATION_TRACK: object = ReadAnimationTrack(parse, r); break;
    case M3G_KIND_COMPOSITING_MODE: object = ReadCompositingMode(parse, r); break;
    case M3G_KIND_FOG: object = ReadFog(parse, r); break;
    case M3G_KIND_POLYGON_MODE: object = ReadPolygonMode(parse, r); break;
    case M3G_KIND_IMAGE2D: object = ReadImage2D(parse, r); break;
    case M3G_KIND_LIGHT: object = ReadLight(parse, r); break;
    case M3G_KIND_MATERIAL: object = ReadMaterial(parse, r); break;
    case M3G_KIND_MORPHING_MESH: object = ReadMorphingMesh(parse, r); break;
    case M3G_KIND_SKINNED_MESH: object = ReadSkinnedMesh(parse, r); break;
    case M3G_KIND_TEXTURE2D: object = ReadTexture2D(parse, r); break;
    case M3G_KIND_SPRITE3D: object = ReadSprite3D(parse, r); break;
    case M3G_KIND_KEYFRAME_SEQUENCE: object = ReadKeyframeSequence(parse, r); break;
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
        // External references (255) and types the format does not have.
        r.Bad();
        break;
    }
    if (object)
        Attach(parse, object);
    // Releases what Attach left behind: the tracks of objects that are not nodes, and everything
    // when no object was built.
    parse.pending.Clear();
    // An object must use its stated length exactly; leftover bytes mean the fields were not what
    // the reader took them for.
    if (!r.error && r.left != 0)
        r.Bad();
    // Covers readers that return null without setting an error, as they do when NewObject fails.
    if (type != 0 && !object && !r.error)
        r.error = Ctx()->error ? Ctx()->error : M3G_ERROR_OUT_OF_MEMORY;
    bool added = true;
    // An object with a failed read is added as well, so that ForgetParse releases it with the
    // rest. If Add fails, the Release below drops the one reference left.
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
    // A section has 13 bytes beside its objects: scheme, two sizes and the checksum. Nine are read
    // by now, so a total of 113 needs 104 more and leaves 100 for the objects. A total below 13
    // cannot be mended by more data, hence its own code.
    if (total < 13 || total - 9 > r.left) {
        r.error = total < 13 ? kBadSize : kTruncated;
        return false;
    }
    const uint8_t* objects = r.p;
    const size_t stored = total - 13;
    r.p += stored;
    r.left -= stored;
    const uint32_t checksum = r.U32();
    // The checksum covers the section from its scheme byte to the end of the stored objects, that
    // is, all but its own 4 bytes. It is tested before anything is inflated or built.
    if (SWV_Adler32(1, start, static_cast<int32_t>(total - 4)) != checksum) {
        r.error = kBadChecksum;
        return false;
    }
    // The claimed size is held against the limit before it is used for an allocation, so a small
    // compressed section cannot demand an unbounded buffer.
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
        // The sink gets the exact claimed size as its capacity and counts the bytes written in
        // used.
        M3gInflateBuffer sink{inflated, static_cast<int32_t>(uncompressed), 0};
        SWV_Inflater* inflater = nullptr;
        const bool ok = SWV_InflateOpen(SWV_INFLATE_TAG, &sink, &inflater) &&
                        SWV_InflateData(objects, static_cast<int32_t>(stored), &inflater);
        // Closed whether or not the steps before succeeded, and its result counts too. Output
        // shorter than claimed is refused, since the end of the buffer would hold no file data.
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
    // From here on plain and inflated sections are read the same way. An empty section passes and
    // adds nothing.
    Reader section{body, uncompressed};
    while (section.left > 0 && ReadOne(parse, section)) {
    }
    // The built objects must hold copies and never pointers into body, because the buffer ends
    // here.
    Free(inflated);
    if (section.error) {
        // Inside a section whose length was right, running short is bad data.
        r.error = section.error == kTruncated ? M3G_ERROR_FILE : section.error;
        return false;
    }
    return true;
}

// Releases all that a failed parse built. It must not run after the loader has taken the list and
// the text, which it would then free under it.
void ForgetParse(Parse& parse)
{
    parse.pending.Clear();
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
    // Written as a subtraction so that the sum cannot overflow. If the limit was lowered below
    // what is already held, the difference is negative and even an empty feed fails.
    if (length > loader->limit - loader->size)
        return Fail(kBadSize);
    if (loader->size + length > loader->capacity) {
        // Doubles from 4096 until the data fits, so a first feed of 10000 bytes allocates 16384.
        // Near the limit it jumps to the limit itself, which the test above showed to be enough,
        // and so the doubling cannot overflow.
        int32_t grown = loader->capacity ? loader->capacity : 4096;
        while (grown < loader->size + length)
            grown = grown > loader->limit / 2 ? loader->limit : grown * 2;
        // The old buffer is freed only after the new one is filled, so a failed allocation leaves
        // the loader as it was.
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

// Applies to later feeds and parses; bytes already held stay.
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

// Parses everything fed so far from the start, so it can be called after each feed. With final
// zero, data that merely ends early returns 1 with *objects at 0, and the caller feeds more; with
// final set, the same state is an error.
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
    Parse parse{loader, {}, false, 0, nullptr, 0, {}};
    // Sections follow one another to the end of the data. The loop stops at the first failure,
    // with the code in r.error.
    while (r.left > 0 && ReadSection(parse, r)) {
    }
    // The identifier alone, or empty sections, bring no header; that counts as data still to come.
    if (!r.error && parse.built.count == 0)
        r.error = kTruncated;
    // Data cut exactly between two sections parses without an error, and only the header's size
    // shows that more must follow. More bytes than the header claims are a bad size.
    if (!r.error && parse.fileSize != loader->size)
        r.error = parse.fileSize > loader->size ? kTruncated : kBadSize;
    if (r.error) {
        ForgetParse(parse);
        if (r.error == kTruncated && !final)
            return 1;
        return Fail(r.error);
    }
    // The earlier result is dropped only now that the new one is complete. The list and the text
    // move by plain copy, so parse must not release them afterwards.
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

// These getters report the last successful parse. The object count includes the null header entry
// and the slots emptied by m3gLoader_forget.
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
    // The header entry, a forgotten object and an index out of range all succeed with a zero
    // handle. A real object gets an extra reference, which the caller has to release.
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
    // Copies at most capacity bytes and adds no terminator. The count returned is the full length,
    // so a caller can ask with a null buffer first and size its own from the answer.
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
    // Drops the loader's reference but keeps the slot, so the other objects' indices do not shift.
    // A zero handle matches nothing, and an object that is not in the list is no error.
    for (int32_t i = 0; i < loader->objects.count; ++i) {
        if (object && HandleOf(loader->objects.items[i]) == object) {
            Release(loader->objects.items[i]);
            loader->objects.items[i] = nullptr;
        }
    }
    return 1;
}
}

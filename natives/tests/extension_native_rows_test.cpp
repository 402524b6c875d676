// Every native the Java side of the 3D and vector-graphics classes declares
// must be in the tables the natives hand to the VM: a method missing there
// is an UnsatisfiedLinkError in the MIDlet at its first call, which no test
// of the natives that exist would notice.
#include "m3g_animation_natives.h"
#include "m3g_appearance_natives.h"
#include "m3g_geometry_natives.h"
#include "m3g_glue.h"
#include "m3g_graphics3d_natives.h"
#include "m3g_image_natives.h"
#include "m3g_scene_natives.h"
#include "m3g_transform_natives.h"
#include "mx_native_table.h"
#include "svg_natives.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Per class of javax/microedition/m3g, the methods with a native body (the
// finalizer of every Object3D subclass included).
struct ClassMethods {
    // Simple class name without its package. The test puts "javax/microedition/m3g/" in front of
    // it, so "Group" is looked up as "javax/microedition/m3g/Group"; a package written here would
    // be doubled and never match.
    const char* klass;
    // Bare method names without signatures, so overloads of one name share a single entry and the
    // test cannot tell whether all of them are registered. The names are split on white space,
    // which makes the number of spaces between them irrelevant, but a comma would become part of a
    // name and make it fail.
    const char* methods;  // space separated
};

// The expected side of the comparison, kept by hand: a native added to one of these Java classes
// is checked only once its name is added here. A method belongs under the class that declares it
// native, not under the subclasses that inherit it, so animate and duplicate stand under Object3D
// alone. Rows such as Node, Transformable and IndexBuffer therefore have neither create nor
// finalize, while the classes that can be made, such as Mesh or Fog, carry both. The order of rows
// and of names within a row does not matter.
constexpr ClassMethods
    kM3gNatives
        [] =
            {
                {"Engine",
                 "getVersionMajor getVersionMinor getRevisionMajor getRevisionMinor getBranchNumber releaseHandle getPeerClass noop cacheFID"},
                {"Graphics3D",
                 "finalize getDepthRangeNear getDepthRangeFar isDepthBufferEnabled getHints getLightCount getInstance getProperty bindImage setDepthAndHints bindGraphics releaseGraphics setViewport setDepthRange clear renderImmediate renderNode renderWorld getCamera setCamera setLight getLight addLight resetLights"},
                {"Image2D",
                 "finalize createImage createPalettedImage createMutableImage createImageForPixels getFormat getWidth getHeight isMutable set setPixels decode"},
                {"Loader",
                 "finalize create isDone parse getFileSize feed setSizeLimit getObjectCount getObject getAuthoring forget imageFormat"},
                {"Object3D",
                 "getUserID getAnimationTrackCount setUserID getAnimationTrack addAnimationTrack removeAnimationTrack animate find getReferences releaseUserParameters getUserParameterID getUserParameterValue duplicate"},
                {"Transformable",
                 "getTranslation getScale getOrientation setTranslation translate setScale scale setOrientation preRotate postRotate getCompositeTransform getTransform setTransform"},
                {"Node",
                 "getParent isRenderingEnabled isPickingEnabled setAlphaFactor setRenderingEnable setPickingEnable setScope getTransformTo setAlignment getAlignmentTarget getAlignmentReference align getAlphaFactor getScope"},
                {"Group", "finalize create getChildCount getChild addChild removeChild pick pickThrough"},
                {"World", "finalize create getActiveCamera getBackground setActiveCamera setBackground"},
                {"Camera",
                 "finalize create getProjection getProjectionTransform setGeneric setParallel setPerspective"},
                {"Light",
                 "finalize create getMode getColor getConstantAttenuation getLinearAttenuation getQuadraticAttenuation getIntensity getSpotAngle getSpotExponent setMode setColor setIntensity setSpotAngle setSpotExponent setAttenuation"},
                {"Mesh",
                 "finalize create createSingle getSubmeshCount getVertexBuffer getIndexBuffer getAppearance setAppearance"},
                {"SkinnedMesh",
                 "finalize create createSingle getSkeleton addTransform getBoneVertices getBoneTransform"},
                {"MorphingMesh",
                 "finalize create createSingle getMorphTargetCount getMorphTarget getWeights setWeights"},
                {"Sprite3D",
                 "finalize create getAppearance getImage getCropX getCropY getCropWidth getCropHeight setAppearance setImage isScaled setCrop"},
                {"VertexArray",
                 "finalize create getShorts setShorts getBytes setBytes getVertexCount getComponentCount getComponentType"},
                {"VertexBuffer",
                 "finalize create getNormals getColors setNormals setColors setDefaultColor getPositions setPositions getTexCoords setTexCoords getVertexCount getDefaultColor"},
                {"IndexBuffer", "getIndexCount getIndices"},
                {"TriangleStripArray", "finalize createImplicit createExplicit"},
                {"Appearance",
                 "finalize create getCompositingMode getFog getMaterial getPolygonMode getLayer setLayer setCompositingMode setFog setMaterial setPolygonMode getTexture setTexture"},
                {"PolygonMode",
                 "finalize create getCulling getShading getWinding isTwoSidedLightingEnabled isLocalCameraLightingEnabled isPerspectiveCorrectionEnabled setCulling setShading setWinding setTwoSidedLightingEnable setLocalCameraLightingEnable setPerspectiveCorrectionEnable"},
                {"CompositingMode",
                 "finalize create isDepthTestEnabled isDepthWriteEnabled isColorWriteEnabled isAlphaWriteEnabled setAlphaThreshold setBlending setDepthTestEnable setDepthWriteEnable setColorWriteEnable setAlphaWriteEnable setDepthOffset getBlending getAlphaThreshold getDepthOffsetFactor getDepthOffsetUnits"},
                {"Fog",
                 "finalize create getColor setColor setDensity setMode setLinear getDensity getMode getNearDistance getFarDistance"},
                {"Material",
                 "finalize create isVertexColorTrackingEnabled setShininess setVertexColorTrackingEnable getColor setColor getShininess"},
                {"Texture2D",
                 "finalize create getImage setImage setBlending setBlendColor getWrappingS getWrappingT setWrapping setFiltering getBlending getBlendColor getLevelFilter getImageFilter"},
                {"Background",
                 "finalize create getImage getCropX getCropY getCropWidth getCropHeight isColorClearEnabled isDepthClearEnabled setColor setImage setColorClearEnable setDepthClearEnable setImageMode setCrop getColor getImageModeX getImageModeY"},
                {"KeyframeSequence",
                 "finalize create setDuration setRepeatMode getKeyframe setKeyframe setValidRange getComponentCount getKeyframeCount getInterpolationType getDuration getRepeatMode getValidRangeFirst getValidRangeLast"},
                {"AnimationController",
                 "finalize create setWeight setActiveInterval getPosition setPosition setSpeed getActiveIntervalStart getActiveIntervalEnd getSpeed getWeight getRefWorldTime"},
                {"AnimationTrack",
                 "finalize create getKeyframeSequence getController getTargetProperty setController"},
                {"Transform",
                 "finalize create createCopy get set setTransform setIdentity invert postMultiply postRotate postRotateQuat postScale postTranslate transformArray transform transpose"},
                {"RayIntersection",
                 "finalize create getIntersected getDistance getSubmeshIndex getNormalX getNormalY getNormalZ getTextureS getTextureT getRay"},
};

// The expected side for the vector-graphics classes, one class and method per pair. The class name
// is written out in full because the classes lie in several packages, unlike the 3D ones, which
// share one. Both strings must match the natives' rows exactly, case and slashes included. As in
// the list above there are no signatures, so a name such as getTraitNS stands for whatever
// overloads it has, and a pair entered twice would merely be checked twice.
constexpr std::pair<const char*, const char*> kSvgNatives[] = {
    {"fi/hybrid/commons/HGContext", "getVersion"},
    {"fi/hybrid/commons/HGContext", "create"},
    {"fi/hybrid/commons/HGContext", "setMallocFailPattern"},
    {"fi/hybrid/commons/HGContext", "fetchCmds"},
    {"fi/hybrid/commons/HGContext", "getExceptionType"},
    {"fi/hybrid/commons/HGContext", "getExceptionMessageSize"},
    {"fi/hybrid/commons/HGContext", "getExceptionMessage"},
    {"fi/hybrid/commons/HGContext", "getExceptionDetails"},
    {"fi/hybrid/commons/NativeProxy", "doFinalize"},
    {"fi/hybrid/commons/platforms/NativeProxyNativeFinalizer", "finalize"},
    {"fi/hybrid/commons/platforms/NativeProxyNativeFinalizer", "registerFinalizer"},
    {"fi/hybrid/commons/surface/Surface", "create"},
    {"fi/hybrid/commons/surface/Surface", "initAsGraphics"},
    {"fi/hybrid/commons/surface/Surface", "deinit"},
    {"fi/hybrid/commons/surface/Surface", "bindGraphics"},
    {"fi/hybrid/commons/surface/Surface", "bindBackBuffer"},
    {"fi/hybrid/commons/surface/Surface", "bindIntArray"},
    {"fi/hybrid/commons/surface/Surface", "setGeometry"},
    {"fi/hybrid/commons/surface/Surface", "unbind"},
    {"fi/hybrid/commons/surface/Surface", "flush"},
    {"fi/hybrid/commons/surface/SurfaceManager", "create"},
    {"fi/hybrid/m2g/CallbackList", "getImage"},
    {"fi/hybrid/m2g/CallbackList", "clear"},
    {"fi/hybrid/m2g/CallbackList", "getNum"},
    {"fi/hybrid/m2g/CallbackList", "getType"},
    {"fi/hybrid/m2g/CallbackList", "getElement"},
    {"fi/hybrid/m2g/CallbackList", "getString"},
    {"fi/hybrid/m2g/DocumentImpl", "createElementNS"},
    {"fi/hybrid/m2g/DocumentImpl", "getDocumentElement"},
    {"fi/hybrid/m2g/DocumentImpl", "getElementById"},
    {"fi/hybrid/m2g/Library", "create"},
    {"fi/hybrid/m2g/Library", "destroyString"},
    {"fi/hybrid/m2g/Library", "getStringBytes"},
    {"fi/hybrid/m2g/Library", "generateRandomSVG"},
    {"fi/hybrid/m2g/Library", "getGeneratedSVG"},
    {"fi/hybrid/m2g/NodeImpl", "getNamespaceURI"},
    {"fi/hybrid/m2g/NodeImpl", "getLocalName"},
    {"fi/hybrid/m2g/NodeImpl", "getParentNode"},
    {"fi/hybrid/m2g/NodeImpl", "insertBefore"},
    {"fi/hybrid/m2g/NodeImpl", "removeChild"},
    {"fi/hybrid/m2g/ScalableGraphicsImpl", "create"},
    {"fi/hybrid/m2g/ScalableGraphicsImpl", "setRenderingQuality"},
    {"fi/hybrid/m2g/ScalableGraphicsImpl", "setTransparency"},
    {"fi/hybrid/m2g/ScalableGraphicsImpl", "setBackgroundColor"},
    {"fi/hybrid/m2g/ScalableGraphicsImpl", "render"},
    {"fi/hybrid/m2g/SVGAnimationElementImpl", "beginElementAt"},
    {"fi/hybrid/m2g/SVGAnimationElementImpl", "endElementAt"},
    {"fi/hybrid/m2g/SVGElementImpl", "getFirstElementChild"},
    {"fi/hybrid/m2g/SVGElementImpl", "getNextElementSibling"},
    {"fi/hybrid/m2g/SVGElementImpl", "getId"},
    {"fi/hybrid/m2g/SVGElementImpl", "setId"},
    {"fi/hybrid/m2g/SVGElementImpl", "getTraitNS"},
    {"fi/hybrid/m2g/SVGElementImpl", "setTraitNS"},
    {"fi/hybrid/m2g/SVGElementImpl", "getFloatTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "setFloatTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "getMatrixTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "setMatrixTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "getRectTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "setRectTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "getPathTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "setPathTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "getRGBColorTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "setRGBColorTrait"},
    {"fi/hybrid/m2g/SVGElementImpl", "setEventCallbacks"},
    {"fi/hybrid/m2g/SVGImageImpl", "create"},
    {"fi/hybrid/m2g/SVGImageImpl", "initSkeleton"},
    {"fi/hybrid/m2g/SVGImageImpl", "getDocument"},
    {"fi/hybrid/m2g/SVGImageImpl", "dispatchMouseEvent"},
    {"fi/hybrid/m2g/SVGImageImpl", "activate"},
    {"fi/hybrid/m2g/SVGImageImpl", "focusOn"},
    {"fi/hybrid/m2g/SVGImageImpl", "incrementTime"},
    {"fi/hybrid/m2g/SVGImageImpl", "getViewportWidth"},
    {"fi/hybrid/m2g/SVGImageImpl", "getViewportHeight"},
    {"fi/hybrid/m2g/SVGImageImpl", "setViewportWidth"},
    {"fi/hybrid/m2g/SVGImageImpl", "setViewportHeight"},
    {"fi/hybrid/m2g/SVGImageImpl", "openStream"},
    {"fi/hybrid/m2g/SVGImageImpl", "closeStream"},
    {"fi/hybrid/m2g/SVGImageImpl", "feedStreamData"},
    {"fi/hybrid/m2g/SVGImageImpl", "feedStreamEnd"},
    {"fi/hybrid/m2g/SVGImageImpl", "setStreamError"},
    {"fi/hybrid/m2g/SVGImageImpl", "getCallbacks"},
    {"fi/hybrid/m2g/SVGImageImpl", "setModifyCallbacks"},
    {"fi/hybrid/m2g/SVGImageImpl", "getCurrentTime"},
    {"fi/hybrid/m2g/SVGImageImpl", "getTimeUntilNextChange"},
    {"fi/hybrid/m2g/SVGLocatableElementImpl", "getBBox"},
    {"fi/hybrid/m2g/SVGLocatableElementImpl", "getScreenCTM"},
    {"fi/hybrid/m2g/SVGLocatableElementImpl", "getScreenBBox"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "createValues"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "getComponent"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "mMultiply"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "mTranslate"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "mScale"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "mRotate"},
    {"fi/hybrid/m2g/SVGMatrixImpl", "inverse"},
    {"fi/hybrid/m2g/SVGPathImpl", "create"},
    {"fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments"},
    {"fi/hybrid/m2g/SVGPathImpl", "getSegment"},
    {"fi/hybrid/m2g/SVGPathImpl", "getSegmentParam"},
    {"fi/hybrid/m2g/SVGPathImpl", "moveTo"},
    {"fi/hybrid/m2g/SVGPathImpl", "lineTo"},
    {"fi/hybrid/m2g/SVGPathImpl", "quadTo"},
    {"fi/hybrid/m2g/SVGPathImpl", "curveTo"},
    {"fi/hybrid/m2g/SVGPathImpl", "close"},
    {"fi/hybrid/m2g/SVGPointImpl", "getX"},
    {"fi/hybrid/m2g/SVGPointImpl", "getY"},
    {"fi/hybrid/m2g/SVGPointImpl", "setX"},
    {"fi/hybrid/m2g/SVGPointImpl", "setY"},
    {"fi/hybrid/m2g/SVGRectImpl", "create"},
    {"fi/hybrid/m2g/SVGRectImpl", "getX"},
    {"fi/hybrid/m2g/SVGRectImpl", "getY"},
    {"fi/hybrid/m2g/SVGRectImpl", "getWidth"},
    {"fi/hybrid/m2g/SVGRectImpl", "getHeight"},
    {"fi/hybrid/m2g/SVGRectImpl", "setX"},
    {"fi/hybrid/m2g/SVGRectImpl", "setY"},
    {"fi/hybrid/m2g/SVGRectImpl", "setWidth"},
    {"fi/hybrid/m2g/SVGRectImpl", "setHeight"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "getCurrentScale"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "setCurrentScale"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "getCurrentRotate"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "setCurrentRotate"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "getCurrentTranslate"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "getCurrentTime"},
    {"fi/hybrid/m2g/SVGSVGElementImpl", "setCurrentTime"},
};

// Collects the names from all the tables first and only then looks up the expected ones, so a
// method may sit in whichever table suits it. The check runs one way: each name listed in
// kM3gNatives must be registered, but a registered name that is not listed passes unnoticed. Only
// names are compared; a wrong signature or function pointer in an entry does not fail here.
TEST(ExtensionNativeRows, EveryM3gNativeIsInTheRegisteredTables)
{
    // An array of pointers to functions, each of which returns the first entry of its table and
    // stores the number of entries through the size_t pointer. A new table function has to be
    // added here as well, or the methods it holds are reported as missing although they exist.
    const MxNativeEntry* (*const tables[])(size_t*) = {
        M3gEngineNatives_table,   M3gImageNatives_table, M3gGraphics3DNatives_table, M3gTransformNatives_table,
        M3gGeometryNatives_table, M3gSceneNatives_table, M3gAppearanceNatives_table, M3gAnimationNatives_table,
    };
    // Holds the union of all the tables. Being a set, it folds repeated names into one, which is
    // what overloads with the same class and method need; it also means that an accidental double
    // registration does not show up in this test.
    std::set<std::string> registered;
    for (auto table : tables) {
        // Declared inside the loop, so that every table starts from 0 and a count left from the
        // previous table can never be used to walk the next one.
        size_t count = 0;
        const MxNativeEntry* entries = table(&count);
        // The key is the class name in slash form, a dot and the method name, for example
        // "javax/microedition/m3g/Group.addChild". The first operand is made a std::string because
        // two plain character pointers cannot be added. The dot keeps the two parts apart, as the
        // class names use slashes.
        for (size_t i = 0; i < count; ++i)
            registered.insert(std::string(entries[i].className) + "." + entries[i].methodName);
    }
    for (const ClassMethods& row : kM3gNatives) {
        std::istringstream methods(row.methods);
        // Each extraction skips leading spaces and reads up to the next one; the loop ends when
        // the row has no more names. For "getIndexCount getIndices" it runs twice and then stops.
        for (std::string method; methods >> method;) {
            // Must be built exactly like the keys in the set above: if one side changes its
            // separator or prefix, every lookup fails at once.
            const std::string name = std::string("javax/microedition/m3g/") + row.klass + "." + method;
            // EXPECT and not ASSERT, so one run names every missing method instead of stopping at
            // the first; the message carries the full key, since a bare false would not tell which
            // row and method it was.
            EXPECT_TRUE(registered.count(name)) << name;
        }
    }
}

// The same one-way check for the vector-graphics natives, which come as a single table of rows
// instead of several. Rows that kSvgNatives does not list are not reported, so a new native has to
// be entered in that list before this test guards it.
TEST(ExtensionNativeRows, EverySvgNativeIsInTheNameTable)
{
    // An int here, where the 3D tables count with size_t; the two interfaces differ, so the
    // variable cannot simply be copied from the test above.
    int count = 0;
    const ZvExtLibNativeRow* rows = SvgNatives_rows(&count);
    // Owned strings instead of the rows' character pointers: pairs of pointers would be ordered
    // and compared by address, and equal names stored in two places would then not be found.
    // Keeping class and method as a pair also spares the joined key of the other test.
    std::set<std::pair<std::string, std::string>> named;
    for (int i = 0; i < count; ++i)
        named.insert({rows[i].className, rows[i].methodName});
    // The binding splits each expected pair into its two pointers, and the braces turn them into a
    // pair of strings for the lookup. A missing one is reported as class, dot and method, and the
    // loop goes on, so a single run lists all the gaps.
    for (const auto& [klass, method] : kSvgNatives)
        EXPECT_TRUE(named.count({klass, method})) << klass << "." << method;
}

}  // namespace

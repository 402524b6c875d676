// The vector-graphics kit's Java binding as the runtime's natives call it:
// one operation per native, called as op(handle, Java arguments in order)
// inside the binding context's lock. Ints and booleans arrive as int32_t
// (floats as their IEEE bits), object arguments as argument records
// (hgj_platform.h), a null reference as a null record. Failures are
// recorded in the binding context, never thrown.
#pragma once

#include "svg/hgj_platform.h"

#include <stdint.h>

extern "C" {

// The binding context's recursive lock; a null context is ignored.
void hgjKitEnter(void* context);
// Gives back one hgjKitEnter. The lock is recursive, so a thread that entered twice must leave
// twice before another thread can get in; a path that returns early after entering still owes its
// leave. Pass the context that was entered, kept from before the operation, rather than looking it
// up again by handle: hgjKitContextOf gives null once the handle is closed, as it may be after an
// operation such as NativeProxy.doFinalize.
void hgjKitLeave(void* context);
// 1 when the handle is a live binding context's own.
int32_t hgjKitContextValid(int32_t handle);
// The binding context of a live object's handle; null for any other
// number (0, -1, a closed handle).
void* hgjKitContextOf(int32_t handle);

// Argument kinds of the list below: int, object record, target record.
typedef int32_t HgjI;
// Points to a union with no tag, so nothing in the record tells whether it holds an array, an int
// sub-array or a string; the operation and whoever builds the record must agree on the view.
// context comes first in all three, but reference does not keep its place: on the 32-bit layout it
// is at byte 4 of the array and string views and at byte 12 of the sub-array view, after the two
// unused words. A null Java reference arrives as a null pointer, so an operation has to test the
// pointer itself before it reads any field.
typedef HgjObjectArg* HgjL;
// Used by Surface.flush and ScalableGraphicsImpl.render alone. It is a type of its own, not a view
// of HgjObjectArg: its second word is an int taken from element 0 of the target array, where the
// array and string records have their reference, so the two pointer kinds can't stand in for each
// other.
typedef HgjTargetRecord* HgjT;

// (class, method, Java class name, result type, parameters)
// clang-format off
#define HGJ_BINDING_OPS(X) \
    X(HGContext, getVersion, "fi/hybrid/commons/HGContext", int32_t, (HgjI key, HgjL out)) \
    X(HGContext, create, "fi/hybrid/commons/HGContext", int32_t, ()) \
    X(HGContext, setMallocFailPattern, "fi/hybrid/commons/HGContext", int32_t, (HgjI context, HgjL pattern)) \
    X(HGContext, fetchCmds, "fi/hybrid/commons/HGContext", int32_t, (HgjI context, HgjL commands, HgjI offset, HgjI count)) \
    X(HGContext, getExceptionType, "fi/hybrid/commons/HGContext", int32_t, (HgjI context)) \
    X(HGContext, getExceptionMessageSize, "fi/hybrid/commons/HGContext", int32_t, (HgjI context)) \
    X(HGContext, getExceptionMessage, "fi/hybrid/commons/HGContext", int32_t, (HgjI context, HgjL out)) \
    X(HGContext, getExceptionDetails, "fi/hybrid/commons/HGContext", int32_t, (HgjI context)) \
    X(NativeProxy, doFinalize, "fi/hybrid/commons/NativeProxy", void, (HgjI handle)) \
    X(Surface, create, "fi/hybrid/commons/surface/Surface", int32_t, (HgjI context)) \
    X(Surface, initAsGraphics, "fi/hybrid/commons/surface/Surface", int32_t, (HgjI surface, HgjL graphics, HgjL unused)) \
    X(Surface, deinit, "fi/hybrid/commons/surface/Surface", void, (HgjI surface)) \
    X(Surface, bindGraphics, "fi/hybrid/commons/surface/Surface", void, (HgjI surface, HgjI flag)) \
    X(Surface, bindBackBuffer, "fi/hybrid/commons/surface/Surface", void, (HgjI surface)) \
    X(Surface, bindIntArray, "fi/hybrid/commons/surface/Surface", void, (HgjI surface, HgjI width, HgjI height, HgjI a, HgjI b, HgjI c, HgjI d)) \
    X(Surface, setGeometry, "fi/hybrid/commons/surface/Surface", void, (HgjI surface, HgjI a, HgjI b, HgjI c, HgjI d, HgjI e, HgjI f, HgjI g, HgjI h)) \
    X(Surface, unbind, "fi/hybrid/commons/surface/Surface", void, (HgjI surface)) \
    X(Surface, flush, "fi/hybrid/commons/surface/Surface", int32_t, (HgjI surface, HgjT target, HgjI a, HgjI b)) \
    X(SurfaceManager, create, "fi/hybrid/commons/surface/SurfaceManager", int32_t, (HgjI context)) \
    X(CallbackList, clear, "fi/hybrid/m2g/CallbackList", void, (HgjI list)) \
    X(CallbackList, getType, "fi/hybrid/m2g/CallbackList", int32_t, (HgjI list, HgjI index)) \
    X(CallbackList, getElement, "fi/hybrid/m2g/CallbackList", int32_t, (HgjI list, HgjI index)) \
    X(CallbackList, getString, "fi/hybrid/m2g/CallbackList", int32_t, (HgjI list, HgjI index)) \
    X(DocumentImpl, createElementNS, "fi/hybrid/m2g/DocumentImpl", int32_t, (HgjI document, HgjL ns, HgjL name)) \
    X(DocumentImpl, getDocumentElement, "fi/hybrid/m2g/DocumentImpl", int32_t, (HgjI document)) \
    X(DocumentImpl, getElementById, "fi/hybrid/m2g/DocumentImpl", int32_t, (HgjI document, HgjL id)) \
    X(Library, create, "fi/hybrid/m2g/Library", int32_t, (HgjI context, HgjL name)) \
    X(Library, destroyString, "fi/hybrid/m2g/Library", void, (HgjI library, HgjI string)) \
    X(Library, getStringBytes, "fi/hybrid/m2g/Library", int32_t, (HgjI library, HgjI string, HgjL out)) \
    X(Library, generateRandomSVG, "fi/hybrid/m2g/Library", int32_t, (HgjI library, HgjI seed, HgjI count, HgjI flag)) \
    X(Library, getGeneratedSVG, "fi/hybrid/m2g/Library", void, (HgjI library, HgjL out)) \
    X(NodeImpl, getNamespaceURI, "fi/hybrid/m2g/NodeImpl", int32_t, (HgjI node)) \
    X(NodeImpl, getLocalName, "fi/hybrid/m2g/NodeImpl", int32_t, (HgjI node)) \
    X(NodeImpl, getParentNode, "fi/hybrid/m2g/NodeImpl", int32_t, (HgjI node)) \
    X(NodeImpl, insertBefore, "fi/hybrid/m2g/NodeImpl", int32_t, (HgjI node, HgjI child, HgjI before)) \
    X(NodeImpl, removeChild, "fi/hybrid/m2g/NodeImpl", int32_t, (HgjI node, HgjI child)) \
    X(ScalableGraphicsImpl, create, "fi/hybrid/m2g/ScalableGraphicsImpl", int32_t, (HgjI context)) \
    X(ScalableGraphicsImpl, setRenderingQuality, "fi/hybrid/m2g/ScalableGraphicsImpl", void, (HgjI graphics, HgjI quality)) \
    X(ScalableGraphicsImpl, setTransparency, "fi/hybrid/m2g/ScalableGraphicsImpl", void, (HgjI graphics, HgjI alpha)) \
    X(ScalableGraphicsImpl, setBackgroundColor, "fi/hybrid/m2g/ScalableGraphicsImpl", void, (HgjI graphics, HgjI rgb)) \
    X(ScalableGraphicsImpl, render, "fi/hybrid/m2g/ScalableGraphicsImpl", void, (HgjI graphics, HgjI image, HgjT target)) \
    X(SVGAnimationElementImpl, beginElementAt, "fi/hybrid/m2g/SVGAnimationElementImpl", int32_t, (HgjI element, HgjI offset)) \
    X(SVGAnimationElementImpl, endElementAt, "fi/hybrid/m2g/SVGAnimationElementImpl", int32_t, (HgjI element, HgjI offset)) \
    X(SVGElementImpl, getFirstElementChild, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element)) \
    X(SVGElementImpl, getNextElementSibling, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element)) \
    X(SVGElementImpl, getId, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element)) \
    X(SVGElementImpl, setId, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL id)) \
    X(SVGElementImpl, getTraitNS, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL ns, HgjL name)) \
    X(SVGElementImpl, setTraitNS, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL ns, HgjL name, HgjL value)) \
    X(SVGElementImpl, getFloatTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name)) \
    X(SVGElementImpl, setFloatTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name, HgjI value)) \
    X(SVGElementImpl, getMatrixTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name)) \
    X(SVGElementImpl, setMatrixTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name, HgjI matrix)) \
    X(SVGElementImpl, getRectTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name)) \
    X(SVGElementImpl, setRectTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name, HgjI rect)) \
    X(SVGElementImpl, getPathTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name)) \
    X(SVGElementImpl, setPathTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name, HgjI path)) \
    X(SVGElementImpl, getRGBColorTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name)) \
    X(SVGElementImpl, setRGBColorTrait, "fi/hybrid/m2g/SVGElementImpl", int32_t, (HgjI element, HgjL name, HgjI rgb)) \
    X(SVGElementImpl, setEventCallbacks, "fi/hybrid/m2g/SVGElementImpl", void, (HgjI element, HgjI mask, HgjI flag)) \
    X(SVGImageImpl, create, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI context)) \
    X(SVGImageImpl, initSkeleton, "fi/hybrid/m2g/SVGImageImpl", void, (HgjI image)) \
    X(SVGImageImpl, getDocument, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGImageImpl, dispatchMouseEvent, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjI x, HgjI y)) \
    X(SVGImageImpl, activate, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGImageImpl, focusOn, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjI element)) \
    X(SVGImageImpl, incrementTime, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjI seconds)) \
    X(SVGImageImpl, getViewportWidth, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGImageImpl, getViewportHeight, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGImageImpl, setViewportWidth, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjI width)) \
    X(SVGImageImpl, setViewportHeight, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjI height)) \
    X(SVGImageImpl, openStream, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjL url)) \
    X(SVGImageImpl, closeStream, "fi/hybrid/m2g/SVGImageImpl", void, (HgjI image, HgjI stream)) \
    X(SVGImageImpl, feedStreamData, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image, HgjI stream, HgjL data, HgjI offset, HgjI length)) \
    X(SVGImageImpl, feedStreamEnd, "fi/hybrid/m2g/SVGImageImpl", void, (HgjI image, HgjI stream)) \
    X(SVGImageImpl, setStreamError, "fi/hybrid/m2g/SVGImageImpl", void, (HgjI image, HgjI stream, HgjL message)) \
    X(SVGImageImpl, getCallbacks, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGImageImpl, setModifyCallbacks, "fi/hybrid/m2g/SVGImageImpl", void, (HgjI image, HgjI flag)) \
    X(SVGImageImpl, getCurrentTime, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGImageImpl, getTimeUntilNextChange, "fi/hybrid/m2g/SVGImageImpl", int32_t, (HgjI image)) \
    X(SVGLocatableElementImpl, getBBox, "fi/hybrid/m2g/SVGLocatableElementImpl", int32_t, (HgjI element)) \
    X(SVGLocatableElementImpl, getScreenCTM, "fi/hybrid/m2g/SVGLocatableElementImpl", int32_t, (HgjI element)) \
    X(SVGLocatableElementImpl, getScreenBBox, "fi/hybrid/m2g/SVGLocatableElementImpl", int32_t, (HgjI element)) \
    X(SVGMatrixImpl, createValues, "fi/hybrid/m2g/SVGMatrixImpl", int32_t, (HgjI context, HgjI a, HgjI b, HgjI c, HgjI d, HgjI e, HgjI f)) \
    X(SVGMatrixImpl, getComponent, "fi/hybrid/m2g/SVGMatrixImpl", int32_t, (HgjI matrix, HgjI index)) \
    X(SVGMatrixImpl, mMultiply, "fi/hybrid/m2g/SVGMatrixImpl", void, (HgjI matrix, HgjI other)) \
    X(SVGMatrixImpl, mTranslate, "fi/hybrid/m2g/SVGMatrixImpl", void, (HgjI matrix, HgjI x, HgjI y)) \
    X(SVGMatrixImpl, mScale, "fi/hybrid/m2g/SVGMatrixImpl", void, (HgjI matrix, HgjI factor)) \
    X(SVGMatrixImpl, mRotate, "fi/hybrid/m2g/SVGMatrixImpl", void, (HgjI matrix, HgjI degrees)) \
    X(SVGMatrixImpl, inverse, "fi/hybrid/m2g/SVGMatrixImpl", int32_t, (HgjI matrix)) \
    X(SVGPathImpl, create, "fi/hybrid/m2g/SVGPathImpl", int32_t, (HgjI context)) \
    X(SVGPathImpl, getSegment, "fi/hybrid/m2g/SVGPathImpl", int32_t, (HgjI path, HgjI index)) \
    X(SVGPathImpl, getSegmentParam, "fi/hybrid/m2g/SVGPathImpl", int32_t, (HgjI path, HgjI index, HgjI param)) \
    X(SVGPathImpl, moveTo, "fi/hybrid/m2g/SVGPathImpl", void, (HgjI path, HgjI x, HgjI y)) \
    X(SVGPathImpl, lineTo, "fi/hybrid/m2g/SVGPathImpl", void, (HgjI path, HgjI x, HgjI y)) \
    X(SVGPathImpl, quadTo, "fi/hybrid/m2g/SVGPathImpl", void, (HgjI path, HgjI x1, HgjI y1, HgjI x2, HgjI y2)) \
    X(SVGPathImpl, curveTo, "fi/hybrid/m2g/SVGPathImpl", void, (HgjI path, HgjI x1, HgjI y1, HgjI x2, HgjI y2, HgjI x3, HgjI y3)) \
    X(SVGPathImpl, close, "fi/hybrid/m2g/SVGPathImpl", void, (HgjI path)) \
    X(SVGPointImpl, getX, "fi/hybrid/m2g/SVGPointImpl", int32_t, (HgjI point)) \
    X(SVGPointImpl, getY, "fi/hybrid/m2g/SVGPointImpl", int32_t, (HgjI point)) \
    X(SVGPointImpl, setX, "fi/hybrid/m2g/SVGPointImpl", int32_t, (HgjI point, HgjI x)) \
    X(SVGPointImpl, setY, "fi/hybrid/m2g/SVGPointImpl", int32_t, (HgjI point, HgjI y)) \
    X(SVGRectImpl, create, "fi/hybrid/m2g/SVGRectImpl", int32_t, (HgjI context)) \
    X(SVGRectImpl, getX, "fi/hybrid/m2g/SVGRectImpl", int32_t, (HgjI rect)) \
    X(SVGRectImpl, getY, "fi/hybrid/m2g/SVGRectImpl", int32_t, (HgjI rect)) \
    X(SVGRectImpl, getWidth, "fi/hybrid/m2g/SVGRectImpl", int32_t, (HgjI rect)) \
    X(SVGRectImpl, getHeight, "fi/hybrid/m2g/SVGRectImpl", int32_t, (HgjI rect)) \
    X(SVGRectImpl, setX, "fi/hybrid/m2g/SVGRectImpl", void, (HgjI rect, HgjI value)) \
    X(SVGRectImpl, setY, "fi/hybrid/m2g/SVGRectImpl", void, (HgjI rect, HgjI value)) \
    X(SVGRectImpl, setWidth, "fi/hybrid/m2g/SVGRectImpl", void, (HgjI rect, HgjI value)) \
    X(SVGRectImpl, setHeight, "fi/hybrid/m2g/SVGRectImpl", void, (HgjI rect, HgjI value)) \
    X(SVGSVGElementImpl, getCurrentScale, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg)) \
    X(SVGSVGElementImpl, setCurrentScale, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg, HgjI scale)) \
    X(SVGSVGElementImpl, getCurrentRotate, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg)) \
    X(SVGSVGElementImpl, setCurrentRotate, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg, HgjI degrees)) \
    X(SVGSVGElementImpl, getCurrentTranslate, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg)) \
    X(SVGSVGElementImpl, getCurrentTime, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg)) \
    X(SVGSVGElementImpl, setCurrentTime, "fi/hybrid/m2g/SVGSVGElementImpl", int32_t, (HgjI svg, HgjI seconds))
// clang-format on
// Not in the list because they share a body with a listed operation (the
// engine lays its objects out so that one body answers for each kind):
// CallbackList.getImage and SVGPathImpl.getNumberOfSegments are
// SVGRectImpl.getX; CallbackList.getNum is SVGRectImpl.getWidth.
// NativeProxyNativeFinalizer.finalize destroys through NativeProxy.doFinalize.

#define HGJ_DECLARE_OP(klass, method, name, result, params) result HG_##klass##_##method params;
// Turns each entry into a prototype whose name is pasted from class and method: the getX entry of
// SVGRectImpl becomes int32_t HG_SVGRectImpl_getX(HgjI rect). The class part keeps the many create
// and getX entries apart. C linkage allows no overloads, so a class and method pair may appear
// once only. The parameter list has its own parentheses so that its commas don't split the macro
// argument. The Java class name is dropped here. A float parameter is still an HgjI: setFloatTrait
// gets 1.0 as 0x3F800000, so a body must reinterpret the bits, not convert the number.
HGJ_BINDING_OPS(HGJ_DECLARE_OP)
#undef HGJ_DECLARE_OP
}

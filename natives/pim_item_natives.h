// Natives of the PIM item classes (the item base class and the event's
// repeat-rule link), of the list side (connections, field, attribute and
// frequency definitions, searches and enumerations) and of the PIM
// factory's list names, the categories and the name-list helper. Items,
// definitions and lists are native records (pim_model.h) whose addresses
// the Java objects keep in int fields; the device store is reached through
// the porting layer (zv_pim.h). No native throws; statuses go into the
// result arrays the Java side passes.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kPimItemBaseClass[] = "javax/microedition/pim/PIMItemBase";
inline constexpr char kPimEventClass[] = "javax/microedition/pim/EventImpl";
inline constexpr char kPimConnectionClass[] = "javax/microedition/pim/PIMConnection";
inline constexpr char kPimFieldsClass[] = "javax/microedition/pim/PIMFields";
inline constexpr char kPimAttributesClass[] = "javax/microedition/pim/PIMAttributes";
inline constexpr char kPimFrequenciesClass[] = "javax/microedition/pim/PIMFrequencies";
inline constexpr char kPimListClass[] = "javax/microedition/pim/PIMListImpl";
inline constexpr char kPimEventListClass[] = "javax/microedition/pim/EventListImpl";
inline constexpr char kPimToDoListClass[] = "javax/microedition/pim/ToDoListImpl";
inline constexpr char kPimItemEnumerationClass[] = "javax/microedition/pim/PIMItemEnumeration";
inline constexpr char kPimValueEnumerationClass[] = "javax/microedition/pim/PIMValueEnumeration";
inline constexpr char kPimCategoriesClass[] = "javax/microedition/pim/PIMCategories";
inline constexpr char kPimCommonClass[] = "jp/co/ornix/cldc/pim/PIMCommon";

const MxNativeEntry* PimItemNatives_table(size_t* count);

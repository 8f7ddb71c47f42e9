// The total order of binary object documents and their elements, and the codes of the query
// operators a condition document names.
//
// Elements order by class first (the numbers "int", "long", "varint", "float" and "double" form
// one class numbered 12; every other type is its own class, numbered by its code), then by
// name when asked (bytes as unsigned characters), then by value. A document orders member by
// member; a sort specification walked beside the members reverses the order decided at a
// position whose value is negative. Comparisons read documents in place and trust them.
//
// Entry points: dbTypeClass, compareDbObjects (with or without a sort specification),
// compareDbElements, compareDbValues; operator codes via conditionOperatorOf (declared in
// DbObject.h, defined here).
//
// Order: class (numbers 8-12 are one class, 12), then name byte-wise, then value; "Timestamp" and
// "Timespan" compare directly (no wrapped difference). Nested documents are compared on an explicit
// stack: nesting depth costs heap, not thread stack.
#pragma once

#include "Engine/Core/Serialization/DbObject.h"

#include <cstdint>

namespace km
{

// The ordering class of a type code.
uint32_t dbTypeClass(uint32_t code);

// Document order of a against b under the sort specification (the empty object: every member
// ascending): negative, 0 or positive.
int32_t compareDbObjects(const DbObjectRef& a, const DbObjectRef& b, const DbObjectRef& sortSpec);
// The same with every member ascending (the order of the DbObject type handler).
int32_t compareDbObjects(const DbObjectRef& a, const DbObjectRef& b);

// Element order: class, then (when asked) name, then value.
int32_t compareDbElements(const DbElement& a, const DbElement& b, bool compareNames);
// Value order of two elements of the same class, by the type of a.
int32_t compareDbValues(const DbElement& a, const DbElement& b);

// conditionOperatorOf (DbObject.h) gives the operator code of a member name.

} // namespace km

// The archive, XML node and compare slots of the primitive handlers (PrimitiveHandlers.cpp,
// PrimitiveXml.cpp), for the per-kind operation table in ValueText.cpp.
#pragma once

#include <cstdint>

namespace km
{

class ObjectArchiveReader;
class ObjectArchiveWriter;
class TypeInfo;
struct TextFormatOptions;
struct XmlElement;
struct XmlWriteContext;

// (value, count) handed unchanged to the archive operation of the type's kind.
void writePrimitiveToArchive(const TypeInfo* type, ObjectArchiveWriter& writer, const void* value,
                             uint32_t count);
void readPrimitiveFromArchive(const TypeInfo* type, ObjectArchiveReader& reader, void* value,
                              uint32_t count);

// The width in bytes of a kind's binary XML element (bool, integers, float, double, Guid, SHA1);
// 0 for kinds that are always text.
uint32_t primitiveBinaryXmlWidth(uint32_t kind);
// The XML node slots (PrimitiveXml.cpp): a binary element referring to the value in place in the
// binary form, else a text element; none for void and an empty CString or String.
XmlElement* makePrimitiveXmlNode(const TypeInfo* type, const void* value,
                                 const TextFormatOptions* options, XmlWriteContext* context);
// Copies a binary element's value back, or parses a text element (a failed parse still reports
// success and leaves the value unchanged).
bool readPrimitiveXmlNode(const TypeInfo* type, void* value, const XmlElement* node,
                          const TextFormatOptions* options, XmlWriteContext* context);

// Small integers: the difference of the values. 32-bit integers: a - b wrapped to s32. 64-bit
// integers and Guid/SHA1 bytes: -1, 0 or 1. float: the difference narrowed to float by sign (a
// NaN difference is 0); double: by the sign of the difference. Texts: unsigned byte order.
int compareBoolValues(const void* a, const void* b);
int compareUint8Values(const void* a, const void* b);
int compareInt8Values(const void* a, const void* b);
int compareUint16Values(const void* a, const void* b);
int compareInt16Values(const void* a, const void* b);
int compareUint32Values(const void* a, const void* b);
int compareInt32Values(const void* a, const void* b);
int compareUint64Values(const void* a, const void* b);
int compareInt64Values(const void* a, const void* b);
int compareFloatValues(const void* a, const void* b);
int compareDoubleValues(const void* a, const void* b);
int compareGuidValues(const void* a, const void* b);
int compareSha1Values(const void* a, const void* b);
int compareCStringValues(const void* a, const void* b);
int compareStringValues(const void* a, const void* b);

} // namespace km

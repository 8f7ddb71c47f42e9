// The YAML text form of DbObject documents, for people and tools: a writer that turns a document
// into one YAML document and a reader that turns a YAML document back into a DbObject. Both are
// thin drivers over libyaml's event interface.
//
// Values YAML cannot tell apart are marked with local tags on the way out ("Guid", "SHA1",
// "Attachment", "time", "Oid", written verbatim) and recognised by their spelling on the way in;
// the reader never consults tags. The reader stops at the first libyaml error and at a nesting
// deeper than kYamlMaxDepth, and then answers the empty DbObject.
#pragma once

#include "Engine/Core/Serialization/DbObject.h"

#include <cstdint>

namespace km
{

class String;
class Stream;

// Collections nested deeper than this are refused by the reader (outside input must not be able
// to exhaust the stack).
constexpr uint32_t kYamlMaxDepth = 128;
// The domain of the "!" tag directive's prefix ("tag:" + domain + ":").
extern const char* const kYamlTagDomain;

// Appends the YAML text of the document to out; answers out.
String& dbObjectToYaml(const DbObjectRef& object, String& out);
// Writes the YAML text of the document to the stream.
void writeDbObjectAsYaml(const DbObjectRef& object, Stream& out);
// A document from YAML text (length < 0: the text is NUL-terminated). Empty text, a root that is
// not a mapping, or an error gives the empty DbObject.
DbObjectRef dbObjectFromYaml(const char* text, int64_t length);
// A document from the stream's remaining bytes.
DbObjectRef readDbObjectFromYaml(Stream& in);

} // namespace km

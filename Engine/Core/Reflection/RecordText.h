// The reference texts of reflected objects, and the registry of objects that may be named by
// address. A "0x..." reference text names an object by its address in this process; it is
// accepted only for an object the engine registered here, which must unregister it before the
// object dies, so outside text can never turn an arbitrary number into an object pointer.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

namespace km
{

class DataContainer;

// "null", "GUID" and the instance GUID, or "0x" and the address.
void appendReferenceText(TextBuffer& buffer, const DataContainer* object);

void registerAddressableObject(DataContainer* object);
void unregisterAddressableObject(DataContainer* object);
bool isAddressableObject(const DataContainer* object);

} // namespace km

// The initial file system ("initfs_" + platform name): a document, optionally behind the
// scrambled-file header, whose top level is a list of {"$file": {"name", "payload"}} objects,
// the small files the engine needs before anything else. Names are paths relative to "/data/";
// only relative names without "." or ".." segments are handed on, so no file lands outside.
#pragma once

#include <cstdint>

namespace km
{

// Called once per file with its relative name and its bytes.
using InitialFileVisitor = void (*)(void* context, const char* name, const uint8_t* payload,
                                    uint32_t size);

// Reads the whole file in data (unscrambled in place when it carries the header) and visits
// its files in order; false when it is not a readable document.
bool readInitialFileSystem(uint8_t* data, uint64_t size, InitialFileVisitor visitor, void* context);

} // namespace km

// Defaults of the file-system interface.
#include "Engine/Core/FileSystem/FileSystem.h"

namespace km
{

DirectoryIterator::~DirectoryIterator() = default;

FileSystem::FileSystem(uint32_t attributes, const char* name, const char* description)
    : m_attributes(attributes), m_description(description ? description : "<unknown>")
{
    setName(name);
}

FileSystem::~FileSystem() = default;

bool FileSystem::rename(const FileSystemPath&, const FileSystemPath&)
{
    return false;
}

void FileSystem::getNativePath(const FileSystemPath&, String&) {}

void FileSystem::update() {}

bool FileSystem::copy(const FileSystemPath&, const FileSystemPath&, bool)
{
    return false;
}

bool FileSystem::getSize(const FileSystemPath&, uint64_t&)
{
    return false;
}

} // namespace km

// The database manager: manifest reading, storage nodes, the type map and the databases.
#include "Engine/Core/Partition/DatabaseManager.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Partition/Glob.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstring>
#include <memory>
#include <new>

namespace km
{

namespace
{

// The Boolean type's text form: "true"/"1" and "false"/"0", words without regard to case,
// optionally in double quotes. Anything else is unreadable and gives the fallback.
bool readBoolean(const char* text, bool fallback)
{
    if (!text)
        return fallback;
    size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"')
    {
        ++text;
        length -= 2;
    }
    if ((length == 4 && equalsNoCaseN(text, "true", 4)) || (length == 1 && text[0] == '1'))
        return true;
    if ((length == 5 && equalsNoCaseN(text, "false", 5)) || (length == 1 && text[0] == '0'))
        return false;
    return fallback;
}

const XmlElement* firstChildNamed(const XmlElement* parent, const char* name)
{
    for (const XmlElement* e = parent->firstChildElement(); e; e = e->nextSiblingElement())
        if (e->name && std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

template <class Visit>
void forChildrenNamed(const XmlElement* parent, const char* name, Visit visit)
{
    for (const XmlElement* e = parent->firstChildElement(); e; e = e->nextSiblingElement())
        if (e->name && std::strcmp(e->name, name) == 0)
            visit(e);
}

const char* attributeOrEmpty(const XmlElement* element, const char* name)
{
    const char* value = element->findAttribute(name);
    return value ? value : "";
}

String withForwardSlashes(const char* path)
{
    String out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace

DatabaseManager::DatabaseManager(VirtualFileSystem* fileSystem, const char* manifestPath,
                                 const char* id, uint8_t keptByte, bool noGlobalInstanceTables)
    : m_fileSystem(fileSystem), m_noGlobalInstanceTables(noGlobalInstanceTables),
      m_keptByte(keptByte)
{
    if (manifestPath && *manifestPath)
    {
        m_manifestPath.assignCString(manifestPath);
        readManifestFile(manifestPath);
    }
    if (id)
        m_id.assignCString(id);
    m_neutralDomain.name.assignCString(kNeutralDomainName);
    m_neutralDomain.root.assignCString("/data");
    m_neutralDomain.flags = DomainFlag_IsEphemeral;
}

DatabaseManager::~DatabaseManager()
{
    for (uint32_t i = m_databases.size(); i-- > 0;)
        delete m_databases[i];
    for (DomainConfig* domain : m_domains)
        delete domain;
}

void DatabaseManager::readManifestFile(const char* path)
{
    if (!m_fileSystem)
        return;
    std::unique_ptr<Stream> stream(m_fileSystem->openFile(path));
    if (!stream)
        return;
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(*stream));
    if (document)
        readManifest(*document);
}

bool DatabaseManager::readManifest(const PartitionDocument& manifest)
{
    const XmlElement* database = firstChildNamed(manifest.root(), "Database");
    if (!database)
        return false;
    m_id.assignCString(attributeOrEmpty(database, "id"));
    const char* family = database->findAttribute("family");
    m_family.assignCString(family ? family : m_id.c_str());
    m_displayName.assignCString(attributeOrEmpty(database, "displayName"));
    m_pipelineTag.assignCString(attributeOrEmpty(database, "pipelineTag"));

    forChildrenNamed(
        database, "Domain",
        [&](const XmlElement* element)
        {
            auto* domain = new DomainConfig;
            domain->name.assignCString(attributeOrEmpty(element, "name"));
            domain->root = withForwardSlashes(attributeOrEmpty(element, "root"));
            struct
            {
                const char* attribute;
                uint32_t flag;
            } const flags[] = {{"isEphemeral", DomainFlag_IsEphemeral},
                               {"isReadOnly", DomainFlag_IsReadOnly},
                               {"useBinaryXml", DomainFlag_UseBinaryXml},
                               {"isTargetDomain", DomainFlag_IsTargetDomain}};
            for (const auto& f : flags)
                if (readBoolean(element->findAttribute(f.attribute), false))
                    domain->flags |= f.flag;
            forChildrenNamed(
                element, "Import",
                [&](const XmlElement* importElement)
                {
                    DomainConfig::Import import;
                    import.domain.assignCString(attributeOrEmpty(importElement, "domain"));
                    import.readOnly = readBoolean(importElement->findAttribute("readOnly"), true);
                    domain->imports.pushBack(import);
                });
            forChildrenNamed(
                element, "EmergencyBindings",
                [&](const XmlElement* bindings)
                {
                    forChildrenNamed(
                        bindings, "Type",
                        [&](const XmlElement* typeElement)
                        {
                            const TypeInfo* type =
                                TypeInfo::findByName(attributeOrEmpty(typeElement, "name"));
                            if (!type)
                                return; // a binding for a type this program does not have
                            DomainConfig::EmergencyBinding binding;
                            binding.type = type;
                            binding.target.assignCString(attributeOrEmpty(typeElement, "target"));
                            binding.target.append("/#");
                            domain->emergencyBindings.pushBack(binding);
                        });
                });
            m_domains.pushBack(domain);
        });

    if (const XmlElement* settings = firstChildNamed(database, "Settings"))
        forChildrenNamed(
            settings, "Setting",
            [&](const XmlElement* setting)
            {
                if (equalsNoCase(attributeOrEmpty(setting, "name"), "UseSparseSerialization"))
                    m_useSparseSerialization = readBoolean(setting->findAttribute("value"), false);
            });

    if (const XmlElement* typeMap = firstChildNamed(database, "TypeMap"))
        forChildrenNamed(typeMap, "Type",
                         [&](const XmlElement* typeElement)
                         {
                             TypeMapEntry entry;
                             entry.pattern.assignCString(attributeOrEmpty(typeElement, "name"));
                             if (const char* newType = typeElement->findAttribute("newType"))
                                 entry.newType = TypeInfo::findByQualifiedName(newType);
                             entry.ignore =
                                 equalsNoCase(attributeOrEmpty(typeElement, "action"), "ignore");
                             m_typeMap.pushBack(entry);
                         });
    return true;
}

Database* DatabaseManager::createDatabase(Allocator* allocator, const DomainConfig* domain,
                                          bool flag, uint32_t word)
{
    auto* database = new (std::nothrow) Database(this, domain, allocator, flag, word);
    if (database)
        m_databases.pushBack(database);
    return database;
}

void DatabaseManager::destroyDatabase(Database* database)
{
    DatabaseLockScope scope(*this);
    for (Database** p = m_databases.begin(); p != m_databases.end(); ++p)
        if (*p == database)
        {
            m_databases.eraseRange(p, p + 1);
            delete database;
            return;
        }
}

int DatabaseManager::reportFailure(const char* partitionPath, const char* instanceText,
                                   const char* requester, const char* requesterDetail,
                                   const char* message)
{
    if (!m_failureListener)
        return 0;
    return m_failureListener->reportFailure(partitionPath, instanceText, requester, requesterDetail,
                                            message);
}

const DomainConfig* DatabaseManager::findDomain(const char* domainName) const
{
    if (!domainName)
        return &m_neutralDomain;
    for (const DomainConfig* domain : m_domains)
        if (equalsNoCase(domain->name.c_str(), domainName))
            return domain;
    return nullptr;
}

Database* DatabaseManager::findOrCreateDatabase(Allocator* allocator, const char* domainName,
                                                bool flag, uint32_t word)
{
    DatabaseLockScope scope(*this);
    const DomainConfig* domain = findDomain(domainName);
    if (!domain)
        return nullptr;
    for (Database* database : m_databases)
        if (database->domain() == domain)
            return database;
    return createDatabase(allocator, domain, flag, word);
}

Database* DatabaseManager::findDatabase(const char* domainName)
{
    DatabaseLockScope scope(*this);
    if (!domainName)
        return nullptr;
    for (Database* database : m_databases)
        if (equalsNoCase(database->domain()->name.c_str(), domainName))
            return database;
    return nullptr;
}

DatabasePartition* DatabaseManager::findPartitionOfInstance(const DataContainer* instance)
{
    DatabaseLockScope scope(*this);
    for (Database* database : m_databases)
        if (DatabasePartition* partition = database->findPartitionOfInstance(instance))
            return partition;
    return nullptr;
}

int DatabaseManager::resolveUnknownType(const char* typeText, const char* partitionName,
                                        const TypeInfo** newType) const
{
    (void)partitionName;
    for (const TypeMapEntry& entry : m_typeMap)
    {
        bool matches = globMatch(entry.pattern.c_str(), typeText, kGlobIgnoreCase);
        if (!matches)
        {
            // A pattern without a namespace matches the type in any namespace.
            String anyNamespace("*.");
            anyNamespace.append(entry.pattern.c_str());
            matches = globMatch(anyNamespace.c_str(), typeText, kGlobIgnoreCase);
        }
        if (!matches)
            continue;
        if (entry.ignore)
            return kUnknownTypeIgnore;
        if (entry.newType && newType)
            *newType = entry.newType;
    }
    return kUnknownTypeUndecided;
}

} // namespace km

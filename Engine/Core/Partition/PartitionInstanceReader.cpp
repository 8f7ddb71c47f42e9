// Partition documents to instances: the header, the two passes and the resolution of reference
// texts.
#include "Engine/Core/Partition/PartitionInstanceReader.h"

#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/GuidGenerator.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

constexpr uint32_t kMessageSize = 512;

bool isTrueText(const char* text)
{
    return text && (equalsNoCase(text, "true") || std::strcmp(text, "1") == 0);
}

const XmlElement* firstElementNamed(const XmlElement* first, const char* name)
{
    for (const XmlElement* e = first; e; e = e->nextSiblingElement())
        if (e->name && std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

const XmlElement* nextElementNamed(const XmlElement* after, const char* name)
{
    return after ? firstElementNamed(after->nextSiblingElement(), name) : nullptr;
}

// The class an instance's "type" text names: everything up to the first dot is ignored.
ClassInfo* classOfTypeText(const char* text)
{
    if (!text)
        return nullptr;
    TypeInfo* type = TypeInfo::findByQualifiedName(text);
    if (!type || type->getKind() != TypeKind_Class)
        return nullptr;
    auto* cls = static_cast<ClassInfo*>(type);
    return cls->isCreatable() ? cls : nullptr;
}

// Stores an instance in a reference slot that holds one reference.
void storeSlot(DataContainer** slot, DataContainer* instance)
{
    DataContainer* old = *slot;
    if (instance)
        instance->addRef();
    *slot = instance;
    if (old && !isTaggedReference(old))
        old->release();
}

bool contains(const Array<DataContainer*>& list, const DataContainer* instance)
{
    for (const DataContainer* held : list)
        if (held == instance)
            return true;
    return false;
}

} // namespace

// ---- Reader ----------------------------------------------------------------------------------

PartitionInstanceReader::PartitionInstanceReader(Database* database, bool defer)
    : m_database(database), m_defer(defer)
{
}

PartitionInstanceReader::~PartitionInstanceReader() = default;

bool PartitionInstanceReader::readDocument(Stream& in)
{
    m_owned.reset(PartitionDocument::parse(in, m_database ? m_database->allocator() : nullptr));
    m_document = m_owned.get();
    return fillHeader();
}

void PartitionInstanceReader::setSource(PartitionDocument* source)
{
    m_owned.reset();
    m_document = source;
    fillHeader();
    m_state = State_SourceSet;
}

bool PartitionInstanceReader::read(DatabasePartition& partition, bool reload)
{
    if (m_state != State_SourceSet)
        return false;
    m_state = State_Read;
    return readInstances(partition, reload);
}

bool PartitionInstanceReader::fillHeader()
{
    m_header = PartitionHeader{};
    m_dbxng1 = false;
    if (!m_document || !m_document->root())
        return false;
    m_dbxng1 = m_document->mode() == PartitionDocument::Mode_Dbxng1;
    const XmlElement* top = m_document->root()->firstChildElement();
    if (!top || !top->name || std::strcmp(top->name, "partition") != 0)
        return false;
    if (const char* mode = top->findAttribute("exportMode"))
        m_header.limitedExport = equalsNoCase(mode, "Limited");
    if (const char* guid = top->findAttribute("guid"))
        Guid::fromString(guid, m_header.partitionGuid);
    if (const char* primary = top->findAttribute("primaryInstance"))
        if (!Guid::fromString(primary, m_header.primaryGuid))
            m_header.primaryGuid = Guid{};
    // The entries: the instances under "partition", or else the top-level ones.
    const XmlElement* first = firstElementNamed(top->firstChildElement(), "instance");
    if (!first)
        first = firstElementNamed(top->nextSiblingElement(), "instance");
    // In "{dbxng1}" the complete elements follow as top-level ones, in the same order.
    const XmlElement* complete = nullptr;
    if (m_dbxng1 && first && first == firstElementNamed(top->firstChildElement(), "instance"))
        complete = firstElementNamed(top->nextSiblingElement(), "instance");
    // An engine array reallocates on every growth: size it once.
    uint32_t count = 0;
    for (const XmlElement* e = first; e; e = nextElementNamed(e, "instance"))
        ++count;
    m_header.entries.resize(count);
    uint32_t index = 0;
    for (const XmlElement* e = first; e; e = nextElementNamed(e, "instance"))
    {
        PartitionHeader::Entry& entry = m_header.entries[index++];
        entry.fields = e;
        if (m_dbxng1 && complete != nullptr)
        {
            entry.fields = complete;
            complete = nextElementNamed(complete, "instance");
        }
        if (const char* guid = e->findAttribute("guid"))
            Guid::fromString(guid, entry.guid);
        entry.type = e->findAttribute("type");
        entry.exported = isTrueText(e->findAttribute("exported"));
        entry.element = e;
    }
    return true;
}

bool PartitionInstanceReader::readInstances(DatabasePartition& partition, bool reload)
{
    if (!m_document || !m_document->root() || !m_document->root()->firstChildElement())
        return false;
    Array<DataContainer*> order;
    Array<const XmlElement*> elements;
    if (!createInstances(partition, reload, order, elements))
        return false;
    // The fields are read again: none of them may be written by a later binding.
    if (reload)
    {
        DatabaseLockScope scope(*m_database->manager());
        m_database->forgetWaitingFieldsOf(&partition);
    }
    readFields(partition, reload, order, elements);
    return true;
}

bool PartitionInstanceReader::createInstances(DatabasePartition& partition, bool reload,
                                              Array<DataContainer*>& order,
                                              Array<const XmlElement*>& elements)
{
    DatabaseManager& manager = *m_database->manager();
    DatabaseLockScope scope(manager);
    if (m_header.partitionGuid != Guid{})
        m_database->setPartitionGuid(&partition, m_header.partitionGuid);
    partition.setFlag(DatabasePartition::Flag_LimitedExport, m_header.limitedExport);

    // With the reload flag every current instance may have to go.
    Array<DataContainer*> candidates;
    if (reload)
        candidates = partition.instances();
    order.resize(m_header.entries.size());
    elements.resize(m_header.entries.size());
    uint32_t kept = 0;
    // New instances join the partition together at the end (one growth of its list).
    Array<DataContainer*> fresh;
    fresh.resize(m_header.entries.size());
    uint32_t freshCount = 0;

    for (const PartitionHeader::Entry& entry : m_header.entries)
    {
        ClassInfo* type = classOfTypeText(entry.type);
        if (!type)
        {
            int answer = DatabaseManager::kUnknownTypeUndecided;
            const char* typeText = entry.type ? entry.type : "";
            if (DatabaseFailureListener* listener = manager.failureListener())
                answer = listener->decideUnknownType(typeText, partition.name());
            if (answer == DatabaseManager::kUnknownTypeUndecided)
            {
                // A new type the map names is counted as a skip as well.
                const TypeInfo* newType = nullptr;
                answer = manager.resolveUnknownType(typeText, partition.name(), &newType);
            }
            if (answer == 3)
            {
                for (uint32_t i = 0; i < freshCount; ++i)
                {
                    fresh[i]->addRef(); // created unreferenced: this destroys them
                    fresh[i]->release();
                }
                return false;
            }
        }
        DataContainer* instance = nullptr;
        if (reload)
        {
            // Kept when the partition still holds it and no earlier entry claimed it.
            DataContainer* held = partition.findInstanceByGuid(entry.guid);
            if (held && contains(candidates, held))
            {
                instance = held;
                for (DataContainer** p = candidates.begin(); p != candidates.end(); ++p)
                    if (*p == held)
                    {
                        candidates.eraseRange(p, p + 1);
                        break;
                    }
            }
        }
        if (!instance)
        {
            if (!type)
                continue;
            instance = type->createInstance(true, true, nullptr, m_database->allocator());
            if (!instance)
                continue;
            instance->clearFlags(DataContainerFlag_NotOwned);
            Guid guid = entry.guid;
            if (m_generateGuids)
                generateGuid(&guid);
            instance->setInstanceGuid(guid);
            fresh[freshCount++] = instance;
        }
        if (entry.exported)
            instance->setFlags(DataContainerFlag_Exported);
        else
            instance->clearFlags(DataContainerFlag_Exported);
        if (m_markInstances)
            instance->setFlags(kInstanceFlagReadOnly);
        order[kept] = instance;
        elements[kept++] = entry.fields;
        if (m_header.primaryGuid != Guid{} && entry.guid == m_header.primaryGuid)
            partition.setPrimaryInstance(instance);
    }
    order.resize(kept);
    elements.resize(kept);
    partition.addInstances(fresh.data(), freshCount);
    for (DataContainer* gone : candidates)
    {
        if (gone == partition.primaryInstance())
            partition.setPrimaryInstance(nullptr);
        partition.removeInstance(gone);
    }
    // A reload rewrites the list in document order; a first read appends in document order.
    if (reload)
        partition.setInstanceOrder(order);
    return true;
}

void PartitionInstanceReader::readFields(DatabasePartition& partition, bool reload,
                                         const Array<DataContainer*>& instances,
                                         const Array<const XmlElement*>& elements)
{
    uint32_t options = 0;
    if (m_database->manager()->useSparseSerialization())
        options |= PartitionReferenceResolver::Option_Sparse;
    if (m_dbxng1 || m_document->mode() == PartitionDocument::Mode_BinXml)
        options |= PartitionReferenceResolver::Option_Binary;
    PartitionReferenceResolver resolver(m_database, &partition, m_defer, options);
    resolver.setDocumentOrder(&instances);

    const TextFormatOptions textOptions{
        TextFlag_RefAttributes,
        reinterpret_cast<uintptr_t>(static_cast<ReferenceResolver*>(&resolver))};
    for (uint32_t i = 0; i < instances.size() && i < elements.size(); ++i)
    {
        const XmlElement* element = elements[i];
        DataContainer* instance = instances[i];
        if (reload)
            instance->resetToDefault();
        const char* guidText = element->findAttribute("guid");
        XmlWriteContext context;
        context.document = m_document->allocator();
        context.word1 = const_cast<char*>(guidText ? guidText : "");
        context.word2 = const_cast<char*>(partition.name());
        if (options & PartitionReferenceResolver::Option_Binary)
            context.flags = XmlContextFlag_Binary;
        ClassInfo::readXmlNode(instance->getType(), instance, element, &textOptions, &context);
    }
}

// ---- Reference texts -------------------------------------------------------------------------

int32_t PartitionReferenceResolver::fail(DataContainer** slot, const ReferenceInfo& info,
                                         const char* format, const char* partitionName,
                                         const char* instanceText)
{
    String rebound;
    DataContainer* instance = rebind(info.expectedClass, rebound);
    char message[kMessageSize];
    std::snprintf(message, sizeof message, format, rebound.c_str());
    m_database->manager()->reportFailure(partitionName, instanceText,
                                         static_cast<const char*>(info.context0),
                                         static_cast<const char*>(info.context1), message);
    storeSlot(slot, instance);
    return ReferenceResolve_Failed;
}

int32_t PartitionReferenceResolver::resolve(DataContainer** slot, const ReferenceInfo& info)
{
    if (!slot || !info.text || !m_database)
        return ReferenceResolve_Failed;
    DatabaseLockScope scope(*m_database->manager());
    const char* text = info.text;
    const char* partitionName = m_partition ? m_partition->name() : "";

    // "$n": the n-th instance of the partition being read.
    if (text[0] == '$')
    {
        uint64_t n = 0;
        const char* p = text + 1;
        bool valid = *p != 0;
        for (; *p && valid; ++p)
        {
            valid = *p >= '0' && *p <= '9';
            n = n * 10 + uint64_t(*p - '0');
            valid = valid && n <= 0xFFFFFFFFu;
        }
        const Array<DataContainer*>* list =
            m_order ? m_order : (m_partition ? &m_partition->instances() : nullptr);
        if (valid && list && n < list->size())
        {
            storeSlot(slot, (*list)[uint32_t(n)]);
            return ReferenceResolve_Resolved;
        }
        return fail(slot, info, "Instance not found in partition. %s", partitionName, text);
    }

    const char* slash = std::strrchr(text, '/');
    if (!slash && m_partition)
    {
        if (DataContainer* instance = m_partition->findInstanceByText(text))
        {
            storeSlot(slot, instance);
            return ReferenceResolve_Resolved;
        }
    }

    // Another partition: by "partitionGuid" first, then by name.
    DatabasePartition* target = nullptr;
    String name;
    Guid partitionGuid{};
    bool knownName = false;
    const char* guidText = nullptr;
    if (info.element)
        guidText = info.element->findAttribute("partitionGuid");
    if (guidText && Guid::fromString(guidText, partitionGuid))
    {
        target = m_database->findPartitionByGuid(partitionGuid, true);
        if (target && m_options != 0 && !m_defer)
            target = target->database()->loadPartitionByName(target->name(), true, nullptr);
        else if (!target)
            knownName = m_database->partitionNameForGuid(partitionGuid, name);
    }
    if (!knownName && !target && slash)
        name.assignRange(text, slash);
    const char* instanceText = slash ? slash + 1 : text;

    if (!target && !name.empty())
    {
        target = m_database->findPartitionByName(name.c_str());
        if (!target && m_defer)
        {
            Guid instanceGuid{};
            if (instanceText[0] != '#')
                Guid::fromString(instanceText, instanceGuid);
            const uintptr_t record = m_database->createDeferredReference(
                name.c_str(), partitionGuid, instanceGuid, reinterpret_cast<uintptr_t*>(slot),
                m_partition);
            if (!record)
                return fail(slot, info, "Partition not found. %s", name.c_str(), instanceText);
            storeSlot(slot, nullptr);
            *slot = reinterpret_cast<DataContainer*>(record | 1u);
            return ReferenceResolve_Handled;
        }
        if (!target)
            target = m_database->loadPartitionByName(name.c_str(), false, nullptr);
        if (!target)
            for (const DomainConfig::Import& import : m_database->domain()->imports)
            {
                Database* imported = m_database->manager()->findDatabase(import.domain.c_str());
                if (imported && imported != m_database)
                    target = imported->loadPartitionByName(name.c_str(), false, nullptr);
                if (target)
                    break;
            }
        if (!target && m_partition)
            m_partition->onPartitionMissing(name.c_str());
    }
    if (!target)
        return fail(slot, info, "Partition not found. %s", name.c_str(), instanceText);

    if (m_partition)
        m_partition->onImportNoted(target);
    if (DataContainer* instance = target->findInstanceByText(instanceText))
    {
        storeSlot(slot, instance);
        return ReferenceResolve_Resolved;
    }
    if (m_defer && target->database() == m_database)
    {
        Guid instanceGuid{};
        if (instanceText[0] != '#')
            Guid::fromString(instanceText, instanceGuid);
        const uintptr_t record =
            m_database->createDeferredReference(target->name(), target->guid(), instanceGuid,
                                                reinterpret_cast<uintptr_t*>(slot), m_partition);
        if (record)
        {
            storeSlot(slot, nullptr);
            *slot = reinterpret_cast<DataContainer*>(record | 1u);
            return ReferenceResolve_Handled;
        }
    }
    return fail(slot, info, "Instance not found in partition. %s", target->name(), instanceText);
}

// ---- The database's default reading ----------------------------------------------------------

namespace
{

class DefaultDocumentReader final : public PartitionDocumentReading
{
public:
    bool readDocument(DatabasePartition& partition, PartitionDocument& document) override
    {
        return readWith(partition, document, false);
    }
    bool reloadDocument(DatabasePartition& partition, PartitionDocument& document) override
    {
        return readWith(partition, document, true);
    }

private:
    static bool readWith(DatabasePartition& partition, PartitionDocument& document, bool reload)
    {
        PartitionInstanceReader reader(partition.database(), false);
        reader.setSource(&document);
        return reader.read(partition, reload);
    }
};

} // namespace

PartitionDocumentReading& defaultDocumentReader()
{
    static DefaultDocumentReader s_reader;
    return s_reader;
}

} // namespace km

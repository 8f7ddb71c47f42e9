// Partitions to documents.
#include "Engine/Core/Partition/PartitionDocumentWriter.h"

#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Stream/NamedStream.h"
#include "Engine/Core/Text/TextUtil.h"

namespace km
{

namespace
{

// The GUID text in lower case, into a buffer of at least 37 characters.
char* lowerGuidText(const Guid& guid, char* buffer)
{
    Guid::toString(guid, buffer);
    for (char* p = buffer; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p - 'A' + 'a');
    return buffer;
}

} // namespace

bool PartitionDocumentWriter::write(Stream& out, DatabasePartition& partition)
{
    Database* database = m_database ? m_database : partition.database();
    const DomainConfig* domain = database ? database->domain() : nullptr;
    PartitionDocument document(database ? database->allocator() : nullptr);
    document.setMode(m_binary ? PartitionDocument::Mode_Dbxng1 : PartitionDocument::Mode_Xml);
    document.setByteOrderMark(true);

    XmlElement* top = document.createElement("partition");
    if (!top)
        return false;
    char guidText[40];
    char primaryText[40] = "";
    if (DataContainer* primary = partition.primaryInstance())
        if (const Guid* guid = primary->getInstanceGuid())
            lowerGuidText(*guid, primaryText);
    const char* pairs[] = {"guid",
                           lowerGuidText(partition.guid(), guidText),
                           "primaryInstance",
                           primaryText,
                           "exportMode",
                           (partition.flags() & DatabasePartition::Flag_LimitedExport) ? "Limited"
                                                                                       : "All",
                           nullptr};
    if (!top->setAttributes(pairs, true))
        return false;
    document.root()->appendChild(top);

    XmlWriteContext context;
    context.document = document.allocator();
    context.word1 = static_cast<ReferenceWriter*>(this);
    if (m_binary)
        context.flags |= XmlContextFlag_Binary;
    if (domain && (domain->flags & DomainFlag_IsTargetDomain))
        context.flags |= XmlContextFlag_SkipOptional;
    const TextFormatOptions options{TextFlag_RefAttributes, 0};

    m_partition = &partition;
    bool complete = true;
    for (DataContainer* instance : partition.instances())
    {
        XmlElement* element =
            TypeInfo::makeXmlNode(instance->getType(), instance, &options, &context);
        if (!element)
        {
            complete = false;
            break;
        }
        if (m_binary)
        {
            XmlElement* stub = ClassInfo::makeInstanceElement(instance, &context);
            if (!stub)
            {
                complete = false;
                break;
            }
            top->appendChild(stub);
            document.root()->appendChild(element);
        }
        else
            top->appendChild(element);
    }
    m_partition = nullptr;
    return complete && document.write(out);
}

bool PartitionDocumentWriter::writeDocument(DatabasePartition& partition, bool binary,
                                            OutStream& out)
{
    PartitionDocumentWriter writer(partition.database(), binary);
    return writer.write(out, partition);
}

bool PartitionDocumentWriter::writeToOutput(DatabasePartition& partition)
{
    if (m_state != State_OutputSet || !m_output)
        return false;
    m_binary = m_option != 0;
    m_state = State_Written;
    return write(*m_output, partition);
}

void PartitionDocumentWriter::writeReference(DataContainer* object, XmlElement* element)
{
    if (!object || !element || !m_partition || isTaggedReference(object))
        return;
    Database* database = m_database ? m_database : m_partition->database();
    DatabasePartition* owner = database->manager()->findPartitionOfInstance(object);
    if (!owner)
        return;
    char guidText[40];
    const Guid* guid = object->getInstanceGuid();
    const char* instanceText = guid ? lowerGuidText(*guid, guidText) : "#";
    if (!guid && owner->primaryInstance() != object)
        return;
    BlockLinearAllocator* texts = element->allocator;
    if (owner == m_partition || equalsNoCase(owner->name(), m_partition->name()))
    {
        element->setAttribute("ref", texts->copyText(instanceText));
        return;
    }
    String ref(owner->name());
    ref.append("/");
    ref.append(instanceText);
    char ownerGuid[40];
    const char* pairs[] = {"ref", ref.c_str(), "partitionGuid",
                           lowerGuidText(owner->guid(), ownerGuid), nullptr};
    element->setAttributes(pairs, true);
    m_partition->onImportNoted(owner);
}

PartitionDocumentWriting& defaultDocumentWriter()
{
    static PartitionDocumentWriter s_writer;
    return s_writer;
}

} // namespace km

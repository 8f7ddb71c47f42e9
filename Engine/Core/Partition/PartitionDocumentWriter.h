// PartitionDocumentWriter: writes a partition as a document, the reverse of
// PartitionInstanceReader. A "partition" element with "guid", "primaryInstance" and "exportMode";
// in XML text the complete "instance" elements under it, in "{dbxng1}" a short "instance"
// element per instance under it and the complete ones as top-level elements. References become
// "ref" attributes: the instance's lower-case GUID text within the partition, else the owning
// partition's name, "/" and the GUID text with "partitionGuid" naming the owner.
//
// It also has the configuration slots of a reference-counted text partition writer: an output
// stream (state 0 idle, 1 output set, 2 written) and an option byte (non-zero: "{dbxng1}").
#pragma once

#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/XmlForm.h"

#include <cstdint>

namespace km
{

class Stream;

class PartitionDocumentWriter final : public PartitionDocumentWriting, public ReferenceWriter
{
public:
    enum State : int32_t
    {
        State_Idle = 0,
        State_OutputSet = 1,
        State_Written = 2,
    };

    PartitionDocumentWriter() = default;
    PartitionDocumentWriter(Database* database, bool binary)
        : m_database(database), m_binary(binary)
    {
    }

    // Writes the partition to the stream; false when the tree cannot be expressed or written.
    bool write(Stream& out, DatabasePartition& partition);
    bool writeDocument(DatabasePartition& partition, bool binary, OutStream& out) override;

    void setOutput(Stream* out)
    {
        m_output = out;
        m_state = State_OutputSet;
    }
    void setOption(uint8_t option) { m_option = option; }
    // Writes to the output set before, in state 1 only ("{dbxng1}" when the option byte is set).
    bool writeToOutput(DatabasePartition& partition);
    int32_t state() const { return m_state; }
    uint8_t option() const { return m_option; }

    void writeReference(DataContainer* object, XmlElement* element) override;

private:
    Database* m_database = nullptr;
    DatabasePartition* m_partition = nullptr;
    Stream* m_output = nullptr;
    bool m_binary = false;
    uint8_t m_option = 0;
    int32_t m_state = State_Idle;
};

// The database's document writing when no other is set. Not for use from several threads at
// once: every database operation runs under its manager's lock.
PartitionDocumentWriting& defaultDocumentWriter();

} // namespace km

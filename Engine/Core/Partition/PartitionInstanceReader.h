// PartitionInstanceReader: turns a partition document ("partition" element and "instance"
// elements, in XML text, "{binxml}" or "{dbxng1}") into the reflected instances of a
// DatabasePartition. A first pass creates the instances from their type names and GUIDs (unknown
// types go to the manager's failure listener and type map); a second pass reads every
// instance's fields, resolving "ref" texts through a PartitionReferenceResolver.
//
// With the reload flag a partition that is loaded already keeps the instances whose GUIDs the
// document still has (their identity survives, their fields are reset and read again) and loses
// exactly the others. With the defer flag references into partitions that are not loaded become
// deferred references instead of loading them.
//
// One reader serves one load. It also has the configuration slots of a reference-counted text
// partition reader: a source document (state 0 idle, 1 source set, 2 read), GUID generation and
// instance marking.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>
#include <memory>

namespace km
{

class Stream;
struct XmlElement;

// What the "partition" element and the instance entries of a document say.
struct PartitionHeader
{
    struct Entry
    {
        Guid guid;
        const char* type = nullptr; // as written: the namespace, a dot and the class name
        bool exported = false;
        const XmlElement* element = nullptr;
        // Where the fields are: the element itself, or in "{dbxng1}" the complete element.
        const XmlElement* fields = nullptr;
    };

    Guid partitionGuid{};
    Guid primaryGuid{};
    bool limitedExport = false;
    Array<Entry> entries;
};

class PartitionInstanceReader
{
public:
    enum State : int32_t
    {
        State_Idle = 0,
        State_SourceSet = 1,
        State_Read = 2,
    };

    PartitionInstanceReader(Database* database, bool defer);
    ~PartitionInstanceReader();
    PartitionInstanceReader(const PartitionInstanceReader&) = delete;
    PartitionInstanceReader& operator=(const PartitionInstanceReader&) = delete;

    // Parses the document and fills the header; false when it cannot be parsed or has no
    // "partition" element.
    bool readDocument(Stream& in);
    // The two passes; false when the first pass is abandoned (an unknown type the listener
    // answers 3 to) or nothing was read.
    bool readInstances(DatabasePartition& partition, bool reload);

    // A document parsed elsewhere (not owned); the header is filled from it. State 1.
    void setSource(PartitionDocument* source);
    void setGenerateGuids(bool on) { m_generateGuids = on; }
    // Every instance read gets the read-only mark; the argument does not matter.
    void setMarkInstances(uint32_t) { m_markInstances = true; }
    // Reads the source into the partition in state 1 only, then state 2; otherwise false
    // without reading.
    bool read(DatabasePartition& partition, bool reload);
    int32_t state() const { return m_state; }
    bool generateGuids() const { return m_generateGuids; }
    bool markInstances() const { return m_markInstances; }

    const PartitionHeader& header() const { return m_header; }
    bool isDbxng1() const { return m_dbxng1; }

private:
    bool fillHeader();
    // The instances in document order and the elements their fields are read from.
    bool createInstances(DatabasePartition& partition, bool reload, Array<DataContainer*>& order,
                         Array<const XmlElement*>& elements);
    void readFields(DatabasePartition& partition, bool reload,
                    const Array<DataContainer*>& instances,
                    const Array<const XmlElement*>& elements);

    Database* m_database;
    std::unique_ptr<PartitionDocument> m_owned;
    PartitionDocument* m_document = nullptr;
    PartitionHeader m_header;
    bool m_dbxng1 = false;
    bool m_defer;
    bool m_generateGuids = false;
    bool m_markInstances = false;
    int32_t m_state = State_Idle;
};

// The database's document reading when no other is set: a PartitionInstanceReader per read,
// without the defer flag.
PartitionDocumentReading& defaultDocumentReader();

} // namespace km

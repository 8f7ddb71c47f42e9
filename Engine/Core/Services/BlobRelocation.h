// Relocation of loaded data blobs, and the empty name accessor of display names.
//
// A blob is stored with its pointer words holding byte offsets from the blob start, and comes
// with a table listing where those words are. relocateBlob turns each listed word into a
// self-relative 32-bit offset (target minus the word's own position), so the blob is used in
// place, at any address, without copying; code reads such a word through RelPtr<T>. The table
// and the stored offsets are outside input: a word that does not lie wholly inside the blob, a
// stored offset beyond its end, or a word listed twice (or overlapping another listed word)
// refuses the whole table and leaves the blob unchanged.
//
// Entry points: relocateBlob (listed words become self-relative offsets read through RelPtr<T>; a
// word outside the blob, a target past its end or a word listed twice refuses the whole table),
// emptyNameText, buildEntityDisplayName.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstdint>
#include <cstring>

namespace km
{

// A 32-bit self-relative pointer inside a relocated blob (it may sit at any alignment). A word
// never designates itself, so offset 0 reads as null.
template <class T> class RelPtr
{
public:
    int32_t offset() const
    {
        int32_t value;
        std::memcpy(&value, this, sizeof(value));
        return value;
    }
    T* get() const
    {
        if (offset() == 0)
            return nullptr;
        return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) +
                                    offset());
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    T& operator[](uint32_t i) const { return get()[i]; }

private:
    unsigned char m_word[4];
};
static_assert(sizeof(RelPtr<int>) == 4);

// Writes the self-relative offset of target into the 4-byte word at `word` (null target: offset
// 0, read as null). False, word unchanged, when the distance does not fit in 32 bits.
bool writeRelPtr(void* word, const void* target);

// Relocates the words the table lists (tableBytes / 4 offsets; a remainder of 1 to 3 bytes is
// ignored). Answers base, or null when the table is refused (blob unchanged). Offsets need not
// be multiples of 4. A blob of 2 GB or more is refused.
void* relocateBlob(void* base, uint32_t blobSize, const uint32_t* offsets, uint32_t tableBytes);

// The address a relocated word designates.
inline const void* relocatedTarget(const void* base, uint32_t wordOffset)
{
    return reinterpret_cast<const RelPtr<const char>*>(static_cast<const char*>(base) + wordOffset)
        ->get();
}

// A static empty text (one zero byte, never freed); the same pointer on every call.
const char* emptyNameText();

// The display name of an entity: its name text and its first reference's name joined by one
// space; with an empty name text (the default name slot answers emptyNameText) the type part
// alone.
void buildEntityDisplayName(TextBuffer& out, const char* nameText, const char* referenceName);

} // namespace km

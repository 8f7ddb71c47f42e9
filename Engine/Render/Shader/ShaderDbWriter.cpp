// The "ShaderDb" writer.
#include "Engine/Render/Shader/ShaderDbWriter.h"

#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstring>

namespace km
{

namespace
{

bool writeBlob(BinaryStreamWriter& w, const qvstl::vector<uint8_t>& bytes)
{
    return w.write(uint32_t(bytes.size())) &&
           (bytes.empty() || w.write(bytes.data(), bytes.size()));
}

bool writeParameter(BinaryStreamWriter& w, const ShaderDbParameterDesc& p, bool texture)
{
    bool ok = w.write(p.name.c_str());
    if (texture)
        ok = ok && w.write(p.slot);
    return ok && w.write(p.words[0]) && w.write(p.words[1]) && w.write(p.value, 4);
}

} // namespace

bool writeShaderDbBody(Stream& out, const ShaderDbBodyDesc& b)
{
    BinaryStreamWriter w(&out);
    bool ok = w.write(b.headerWord) && w.write(b.renderPath);

    ok = ok && w.write(uint32_t(b.programs.size()));
    for (const qvstl::vector<uint8_t>& record : b.programs)
    {
        const uint32_t size = uint32_t(record.size());
        ok = ok && size >= 4 && w.write(size) && w.write(record.data() + 4, size - 4);
    }

    ok = ok && w.write(uint32_t(b.tables16.size()));
    for (const ShaderDbTable16Desc& t : b.tables16)
        ok = ok && w.write(t.count) && (t.bytes.empty() || w.write(t.bytes.data(), t.bytes.size()));
    ok = ok && w.write(uint32_t(b.tables32.size()));
    for (const qvstl::vector<uint32_t>& t : b.tables32)
        ok = ok && w.write(uint32_t(t.size())) && (t.empty() || w.write(t.data(), t.size() * 4));

    ok = ok && w.write(uint32_t(b.vertexPermutations.size()));
    for (const ShaderDbVertexPermutationDesc& p : b.vertexPermutations)
    {
        ok = ok && writeGuid(w, p.guid) && writeBlob(w, p.bytecode) && w.write(p.program) &&
             w.write(p.table16) && w.write(p.table32) && writeBlob(w, p.signature) &&
             w.write(uint32_t(p.elements.size())) &&
             (p.elements.empty() ||
              w.write(p.elements.data(), p.elements.size() * sizeof(ShaderInputElement))) &&
             w.write(uint32_t(p.semanticNames.size()));
        for (const String& name : p.semanticNames)
            ok = ok && w.write(name.c_str());
        ok = ok && w.write(p.word);
    }
    ok = ok && w.write(uint32_t(b.pixelPermutations.size()));
    for (const ShaderDbPixelPermutationDesc& p : b.pixelPermutations)
        ok = ok && writeGuid(w, p.guid) && writeBlob(w, p.bytecode) && w.write(p.program) &&
             w.write(p.table16) && w.write(p.table32) && w.write(p.word);
    ok = ok && w.write(uint32_t(b.geometryPermutations.size()));
    for (const ShaderDbGeometryPermutationDesc& p : b.geometryPermutations)
        ok = ok && writeGuid(w, p.guid) && writeBlob(w, p.bytecode) && w.write(p.word);

    ok = ok && w.write(uint32_t(b.solutions.size()));
    for (const ShaderSolution& s : b.solutions)
        ok = ok && w.write(s.words, sizeof(s.words));
    ok = ok && w.write(uint32_t(b.keys.size())) &&
         (b.keys.empty() || w.write(b.keys.data(), b.keys.size() * sizeof(ShaderPermutationKey)));

    ok = ok && w.write(uint32_t(b.geometryDeclarations.size()));
    for (const ShaderDbGeometryDeclarationDesc& g : b.geometryDeclarations)
        ok = ok && w.write(g.hash) && w.write(&g.declaration, sizeof(g.declaration));

    ok = ok && w.write(uint32_t(b.surfaceShaders.size()));
    for (const ShaderDbSurfaceShaderDesc& s : b.surfaceShaders)
    {
        ok = ok && w.write(s.nameHash) && w.write(s.type) && w.write(s.flags) &&
             w.write(s.switchCount) && w.write(s.defaultSwitchBits) && w.write(uint8_t(0)) &&
             w.write(s.switchIds, sizeof(s.switchIds));
        ok = ok && w.write(uint32_t(s.values.size()));
        for (const ShaderDbParameterDesc& p : s.values)
            ok = ok && writeParameter(w, p, false);
        ok = ok && w.write(uint32_t(s.textures.size()));
        for (const ShaderDbParameterDesc& p : s.textures)
            ok = ok && writeParameter(w, p, true);
        ok = ok && w.write(uint32_t(s.solutionIndexes.size())) &&
             (s.solutionIndexes.empty() ||
              w.write(s.solutionIndexes.data(), s.solutionIndexes.size() * 2));
    }
    return ok;
}

bool writeShaderDb(Stream& out, const ShaderDbBodyDesc* bodies, uint32_t count)
{
    BinaryStreamWriter w(&out);
    bool ok = w.write(count);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        GrowingMemoryOutBuffer body(4096);
        ok = writeShaderDbBody(body, bodies[i]);
        ok = ok && w.write(bodies[i].renderPath) && w.write(uint32_t(body.memoryBufferSize())) &&
             (body.memoryBufferSize() == 0 || w.write(body.data(), body.memoryBufferSize()));
    }
    return ok;
}

} // namespace km

// Direct3D shader objects from a database's compiled permutations: all at once after a load
// (three parallel job groups "shaderCreatePs", "shaderCreateVs", "shaderCreateGs", or serially:
// pixel, vertex, geometry), or lazily, solution by solution, before a solution is drawn.
//
// A permutation's `shader` is an atomic pointer: readers load it with acquire order, and the
// lazy path creates under the "DxShaderDispatch/CreateShader" lock after checking again, so
// two dispatch jobs drawing the same new solution create its shaders once.
//
// Entry points: createPermutationShader, createPixelShaderJob, createVertexShaderJob,
// createGeometryShaderJob, createDatabaseShaders, createSolutionShaders,
// createDatabaseSamplerStates.
#pragma once

#include <cstdint>

namespace km
{

class ShaderDatabase;
class ShaderSystemSettings;
struct ShaderPermutation;
struct ShaderSolution;

// Creates (replacing any existing object) one permutation's shader of the kind; the failure
// goes to the renderer's failure report with failureText. Nothing without a renderer.
void createPermutationShader(uint32_t kind, ShaderPermutation& permutation,
                             const char* failureText);

// Parallel-for callbacks: the element is a ShaderPermutation* slot.
void createPixelShaderJob(void* element);
void createVertexShaderJob(void* element);
void createGeometryShaderJob(void* element);

// The load-time creation by the settings: nothing with delayed loading; the three job groups
// with parallel loading (waited for in that order); else serially.
void createDatabaseShaders(ShaderDatabase& database, const ShaderSystemSettings& settings);

// With delayed loading: the missing vertex, pixel and geometry shaders of the solutions.
void createSolutionShaders(uint32_t count, const ShaderSolution* const* solutions,
                           const ShaderSystemSettings& settings);

// Re-creates the sampler states of every program record of a ready database.
void createDatabaseSamplerStates(ShaderDatabase& database);

} // namespace km

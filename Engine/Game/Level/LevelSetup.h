// The record a level is loaded from (`LevelSetup`), its inclusion options (criterion=value pairs
// that select the level's layers and sub-levels) and their resolution against the game's layer
// inclusion table into the realm's `LayerInclusionChoices`. Criteria and values compare without
// regard to ASCII letter case; a stored criterion keeps the spelling it was first set with.
// Plain records until generated reflection code describes them; used from one thread.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "External/Qv/qvstl/Map.h"

#include <cstdint>

namespace km
{

// setInclusionOptions uses at most this many ";"-separated pieces of a text.
constexpr uint32_t kMaxInclusionPieces = 128;

struct LevelSetupOption
{
    CString Criterion;
    CString Value;
};

struct LevelSetup
{
    CString Name;
    Array<LevelSetupOption> InclusionOptions;
    uint32_t DifficultyIndex = 0;
    int32_t RoundStartPlayerCount = 0;
    int32_t RoundRestartPlayerCount = 0;
    Array<CString> SubLevels;
    Array<CString> DynamicSubLevels;
    bool IsSaveGame = false;

    // Empties Name, InclusionOptions, SubLevels and DynamicSubLevels; the difficulty, the player
    // counts and the save-game flag stay.
    void clear();
    // Replaces the value of the first option whose criterion matches, or appends the pair.
    void setInclusionOption(const char* criterion, const char* value);
    // Sets each "criterion=value" pair of a ";"-separated text in order. Empty pieces and parts
    // are skipped, at most 128 pieces are used, only the first two "="-parts of a piece count,
    // and a piece without a value sets nothing.
    void setInclusionOptions(const char* text);
};

struct LoadLevelInfo
{
    LevelSetup Setup;
    // The blueprint bundles to preload, by name.
    Array<CString> BlueprintBundlePreloads;

    void clear();
};

struct SubWorldInclusionCriterion
{
    CString Name;
    Array<CString> Options;
};

struct SubWorldInclusion
{
    Array<SubWorldInclusionCriterion*> Criteria;
};

struct SubWorldInclusionSetting
{
    SubWorldInclusionCriterion* Criterion = nullptr;
    Array<CString> EnabledOptions;
};

struct SubWorldInclusionSettings
{
    Array<SubWorldInclusionSetting*> Settings;
};

// The inclusion fields of the game settings: the default inclusion text and the table.
struct LayerInclusionGameSettings
{
    CString DefaultLayerInclusion;
    SubWorldInclusion* LayerInclusionTable = nullptr;
};

// Sets the game settings' default inclusion text on the setup; nothing without settings.
void applyDefaultInclusion(LevelSetup& setup, const LayerInclusionGameSettings* settings);

// The chosen option of each table criterion (keyed by the criterion object); the value points
// at the option text inside the criterion's Options.
class LayerInclusionChoices
{
public:
    const char* choice(const SubWorldInclusionCriterion* criterion) const;
    size_t size() const { return m_choices.size(); }
    void clear() { m_choices.clear(); }
    void set(const SubWorldInclusionCriterion* criterion, const char* option);
    // Whether a sub-level with these settings is included: null settings always are; a setting
    // without enabled options never excludes; a criterion without a choice excludes.
    bool satisfies(const SubWorldInclusionSettings* settings) const;

private:
    qvstl::map<const SubWorldInclusionCriterion*, const char*> m_choices;
};

// Fills the choices from the setup's options for every table criterion the setup names with a
// known option; earlier choices of other criteria stay. Nothing without settings or table.
void resolveLayerInclusion(LayerInclusionChoices& choices, const LevelSetup& setup,
                           const LayerInclusionGameSettings* settings);

} // namespace km

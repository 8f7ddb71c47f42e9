#include "LevelSetup.h"

#include "Engine/Core/Text/TextUtil.h"

#include <cstring>

namespace km
{

void LevelSetup::clear()
{
    Name.clear();
    InclusionOptions.resize(0);
    SubLevels.resize(0);
    DynamicSubLevels.resize(0);
}

void LoadLevelInfo::clear()
{
    Setup.clear();
    BlueprintBundlePreloads.resize(0);
}

void LevelSetup::setInclusionOption(const char* criterion, const char* value)
{
    if (criterion == nullptr)
        return;
    if (value == nullptr)
        value = "";
    for (LevelSetupOption& option : InclusionOptions)
    {
        if (equalsNoCase(option.Criterion.c_str(), criterion))
        {
            option.Value.assign(value);
            return;
        }
    }
    LevelSetupOption option;
    option.Criterion.assign(criterion);
    option.Value.assign(value);
    InclusionOptions.pushBack(option);
}

void LevelSetup::setInclusionOptions(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    // A scratch copy split in place.
    String scratch(text);
    char* buffer = scratch.data();
    const size_t length = scratch.size();

    char* pieces[kMaxInclusionPieces];
    uint32_t pieceCount = 0;
    size_t start = 0;
    for (size_t i = 0; i <= length && pieceCount < kMaxInclusionPieces; ++i)
    {
        if (i == length || buffer[i] == ';')
        {
            buffer[i] = '\0';
            if (i > start)
                pieces[pieceCount++] = buffer + start;
            start = i + 1;
        }
    }

    for (uint32_t p = 0; p < pieceCount; ++p)
    {
        char* parts[2] = {nullptr, nullptr};
        uint32_t partCount = 0;
        char* piece = pieces[p];
        const size_t pieceLength = std::strlen(piece);
        size_t partStart = 0;
        for (size_t i = 0; i <= pieceLength && partCount < 2; ++i)
        {
            if (i == pieceLength || piece[i] == '=')
            {
                piece[i] = '\0';
                if (i > partStart)
                    parts[partCount++] = piece + partStart;
                partStart = i + 1;
            }
        }
        // A piece without a value part is skipped.
        if (partCount == 2)
            setInclusionOption(parts[0], parts[1]);
    }
}

void applyDefaultInclusion(LevelSetup& setup, const LayerInclusionGameSettings* settings)
{
    if (settings != nullptr)
        setup.setInclusionOptions(settings->DefaultLayerInclusion.c_str());
}

const char* LayerInclusionChoices::choice(const SubWorldInclusionCriterion* criterion) const
{
    auto found = m_choices.find(criterion);
    return found != m_choices.end() ? found->second : nullptr;
}

void LayerInclusionChoices::set(const SubWorldInclusionCriterion* criterion, const char* option)
{
    m_choices.insert_or_assign(criterion, option);
}

bool LayerInclusionChoices::satisfies(const SubWorldInclusionSettings* settings) const
{
    if (settings == nullptr)
        return true;
    for (const SubWorldInclusionSetting* setting : settings->Settings)
    {
        if (setting == nullptr || setting->EnabledOptions.empty())
            continue;
        const char* chosen = choice(setting->Criterion);
        if (chosen == nullptr)
            return false;
        bool enabled = false;
        for (const CString& option : setting->EnabledOptions)
            enabled = enabled || equalsNoCase(option.c_str(), chosen);
        if (!enabled)
            return false;
    }
    return true;
}

void resolveLayerInclusion(LayerInclusionChoices& choices, const LevelSetup& setup,
                           const LayerInclusionGameSettings* settings)
{
    if (settings == nullptr || settings->LayerInclusionTable == nullptr)
        return;
    for (const SubWorldInclusionCriterion* criterion : settings->LayerInclusionTable->Criteria)
    {
        if (criterion == nullptr)
            continue;
        const LevelSetupOption* match = nullptr;
        for (const LevelSetupOption& option : setup.InclusionOptions)
        {
            if (equalsNoCase(option.Criterion.c_str(), criterion->Name.c_str()))
            {
                match = &option;
                break;
            }
        }
        if (match == nullptr)
            continue;
        for (const CString& option : criterion->Options)
        {
            if (equalsNoCase(option.c_str(), match->Value.c_str()))
            {
                choices.set(criterion, option.c_str());
                break;
            }
        }
    }
}

} // namespace km

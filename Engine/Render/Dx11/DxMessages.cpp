// The device layer's box texts.
#include "Engine/Render/Dx11/DxMessages.h"

#include "External/Qv/StdC/Format.h"

namespace km
{

namespace
{

constexpr const char* kNvidiaDriverAddress = "http://www.nvidia.com/Download/index.aspx";
constexpr const char* kAmdDriverAddress = "http://support.amd.com";

void appendFormatted(TextBuffer& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void appendFormatted(TextBuffer& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    Qv::Support::FormatToBufferV(buffer, sizeof buffer, format, args);
    va_end(args);
    out.appendCString(buffer);
}

} // namespace

bool dxUserIsFrench()
{
    return Platform::primaryLangId(Platform::userDefaultLangId()) == Platform::LANG_FRENCH;
}

const char* featureLevelName(uint32_t featureLevelIndex)
{
    static const char* const kNames[] = {"10.0", "10.0+ (nvapi)", "10.1", "11.0"};
    return featureLevelIndex < 4 ? kNames[featureLevelIndex] : "?";
}

DxBoxText noAdapterBox(bool french)
{
    if (french)
    {
        return {"Échec d'initialisation de la carte graphique.\n"
                "Verifier que votre carte vidéo est compatible avec les pilotes installés.\n"
                "Habituellement, cela est un résultat de pilotes manquants spécifique au "
                "fournisseur.",
                "S'il vous plaît vérifiez la carte graphique et les pilotes associés."};
    }
    return {"Failed to initialize display adapter.\n"
            "Please ensure your video card is compatible and the drivers for it installed.\n"
            "Usually this is a result of missing vendor specific drivers.",
            "Please check graphics card and associated drivers."};
}

DxBoxText stereoNotAvailableBox(bool french)
{
    if (french)
    {
        return {"Le mode Stéréo n'est pas disponible.\n"
                "Assurez-vous que le pilote Stéréo est installé correctement.",
                "Mode Stéréo non disponible"};
    }
    return {"Stereo is not available.\nMake sure the stereo driver is installed correctly.",
            "Stereo not available"};
}

const char* deviceCreationErrorCaption(bool french)
{
    return french ? "Erreur de création DirectX" : "DirectX device creation error";
}

const char* dxErrorCaption(bool french)
{
    return french ? "Erreur DirectX" : "DirectX error";
}

const char* nvidiaDriverWarningCaption(bool french)
{
    return french ? "Veuillez mettre à jour le pilote NVIDIA GeForce"
                  : "Please update NVIDIA GeForce driver";
}

const char* amdDriverWarningCaption(bool french)
{
    return french ? "Veuillez mettre à jour le pilote AMD Radeon"
                  : "Please update AMD Radeon driver";
}

void appendDeviceCreationErrorText(TextBuffer& out, bool french, uint32_t featureLevelIndex,
                                   const char* adapterName, const char* driverVersion,
                                   Platform::HRESULT result, bool debugInfo)
{
    out << (french ? "Impossible de créer un dispositif D3D pour la version: "
                   : "Failed creating D3D device of at least version ")
        << featureLevelName(featureLevelIndex)
        << (french ? " sur l'adaptateur \"" : " on adapter \"") << adapterName
        << (french ? "\" avec le pilote \"" : "\" with driver \"") << driverVersion
        << (french ? "\". L'erreur étant " : "\". Error is ") << Platform::DXGetErrorString(result)
        << " (\"" << Platform::DXGetErrorDescription(result) << "\").\n";
    if (french)
    {
        out << "Ce problème est lié au fait que le processeur graphique (GPU) n'est pas "
               "compatible avec la version minimale require de DirectX.\n"
            << "Pour les GPU NVIDIA, la compatibilité avec DirectX 10.0 est require. \n"
            << "Pour les GPU AMD et les GPU d'autres fabricants, la compatibilité avec "
               "DirectX 10.1 est requise.\n";
    }
    else
    {
        out << "This is typically caused by not having the minimum required DirectX support in "
               "the GPU.\n"
            << "For NVIDIA GPUs, DirectX 10.0 support is required. \n"
            << "For AMD and GPUs from other vendors, DirectX 10.1 support is required.\n";
    }
    if (debugInfo)
    {
        out << "\n\"Render.DebugInfoEnable\" was also enabled which requires the DirectX SDK to "
               "be installed\n";
    }
}

void appendDxErrorText(TextBuffer& out, Platform::HRESULT result, const char* callText,
                       const char* adapterName, const char* driverVersion,
                       const Platform::MemoryStatusEx* memory)
{
    out << "DirectX function \"" << callText << "\" failed with "
        << Platform::DXGetErrorString(result) << ": " << Platform::DXGetErrorDescription(result)
        << ". GPU: \"" << adapterName << "\", Driver: " << driverVersion;
    if (result == Platform::DXGI_ERROR_DEVICE_REMOVED)
    {
        out << ". This error is usually caused by the graphics driver crashing, try installing "
               "the latest drivers";
    }
    else if (result == Platform::E_OUTOFMEMORY)
    {
        if (memory)
        {
            // 64-bit figures: the address space here is far beyond what 32 bits of KiB hold.
            appendFormatted(out, ". Free virtual memory: %lluk / %lluk",
                            static_cast<unsigned long long>(memory->availVirtual / 1024),
                            static_cast<unsigned long long>(memory->totalVirtual / 1024));
        }
        out << ". Total resource memory: 0k";
    }
}

void appendNvidiaDriverWarning(TextBuffer& out, bool french, uint32_t installed, uint32_t required)
{
    appendFormatted(out,
                    french ? "Version de pilote NVIDIA GeForce détectée: %u.%02u. Version du "
                             "pilote recommandée: %d.%02d. Veuillez mettre à jour le pilote en "
                             "visitant "
                           : "Detected NVIDIA GeForce driver version %u.%02u. The recommended "
                             "driver version is %d.%02d. Please update drivers at ",
                    installed / 100, installed % 100, int32_t(required / 100),
                    int32_t(required % 100));
    out << kNvidiaDriverAddress
        << (french ? " avant de jouer au jeu." : " before playing the game.");
}

void appendAmdDriverWarning(TextBuffer& out, bool french, int32_t major, int32_t minor,
                            int32_t requiredMajor, int32_t requiredMinor)
{
    appendFormatted(out,
                    french ? "Version de pilote AMD Radeon détectée: %d.%d. Version du pilote "
                             "recommandée: %d.%d. Veuillez mettre à jour le pilote en visitant "
                           : "Detected AMD Radeon driver version %d.%d. The recommended driver "
                             "version is %d.%d. Please update drivers at ",
                    major, minor, requiredMajor, requiredMinor);
    out << kAmdDriverAddress << (french ? " avant de jouer au jeu." : " before playing the game.");
}

} // namespace km

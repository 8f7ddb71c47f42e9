// Type records of the options manager's messages (no reflected fields).
#include "Engine/Game/Client/Profile/ProfileMessages.h"

#include "Engine/Game/Client/Profile/ProfileOptionsData.h"

namespace km
{

KM_CLASS(ProfileOptionsApplyMessage, ProfileOptionsApplyMessage, ClientProfile)
KM_CLASS(ProfileOptionsSettingsLoadedMessage, ProfileOptionsSettingsLoadedMessage, ClientProfile)
KM_CLASS(ProfileOptionsSettingsSavedMessage, ProfileOptionsSettingsSavedMessage, ClientProfile)
KM_CLASS(ProfileOptionsSettingsPreSaveMessage, ProfileOptionsSettingsPreSaveMessage, ClientProfile)
KM_CLASS(MemoryCardCreatedMessageBase, MemoryCardCreatedMessageBase, ClientProfile)
KM_CLASS(MemoryCardDestroyedMessageBase, MemoryCardDestroyedMessageBase, ClientProfile)
KM_CLASS(MemoryCardFindEntriesMessageBase, MemoryCardFindEntriesMessageBase, ClientProfile)
KM_CLASS(MemoryCardFindEntriesDoneMessageBase, MemoryCardFindEntriesDoneMessageBase, ClientProfile)
KM_CLASS(MemoryCardLoadMessageBase, MemoryCardLoadMessageBase, ClientProfile)
KM_CLASS(MemoryCardLoadDoneMessageBase, MemoryCardLoadDoneMessageBase, ClientProfile)
KM_CLASS(MemoryCardSaveMessageBase, MemoryCardSaveMessageBase, ClientProfile)
KM_CLASS(MemoryCardSaveDoneMessageBase, MemoryCardSaveDoneMessageBase, ClientProfile)
KM_CLASS(CoreQuittingInitiatedMessage, CoreQuittingInitiatedMessage, ClientProfile)
KM_CLASS(CoreWriteSaveGameMessage, CoreWriteSaveGameMessage, ClientProfile)
KM_CLASS(CoreWriteSaveGameDoneMessage, CoreWriteSaveGameDoneMessage, ClientProfile)
KM_CLASS(NetworkChangeGameSettingMessage, NetworkChangeGameSettingMessage, ClientProfile)

} // namespace km

// The stand-in card: the options manager finds no profile and cannot save.
#include "Engine/Game/Client/Profile/ProfileMessages.h"
#include "Engine/Game/Client/Profile/ProfileOptionsManager.h"
#include "Game/MemoryCard/NullMemoryCardService.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{
namespace
{

class LoadedRecorder final : public MessageListener
{
public:
    void onMessage(const Message& message) override
    {
        if (message.typeHash() == ProfileOptionsSettingsLoadedMessage::kTypeHash)
            loaded.push_back(
                static_cast<const ProfileOptionsSettingsLoadedMessage&>(message).loaded);
    }
    std::vector<bool> loaded;
};

TEST(NullMemoryCardService, NoCardNoProfile)
{
    MessageManager main;
    MessageManager second;
    NullMemoryCardService card(&main);
    LoadedRecorder recorder;
    second.registerListener(kProfileOptionsCategory, &recorder);
    RefPtr<ProfileOptionsAsset> asset(new ProfileOptionsAsset);
    asset->FileName.assign("PROFILE");
    {
        ProfileOptionsManager manager(asset.get(), &main, &second, &card, nullptr);
        EXPECT_FALSE(manager.isMemoryCardPresent());
        manager.loadProfile();
        EXPECT_EQ(recorder.loaded, (std::vector<bool>{false}));
        EXPECT_EQ(manager.pendingFindId(), 0u);
        EXPECT_FALSE(manager.saveProfile(false));

        // Even a requested load fails.
        MemoryCardLoadMessageBase load;
        load.requestId = nextMemoryCardRequestId();
        main.dispatchMessage(load);
    }
    second.unregisterListener(kProfileOptionsCategory, &recorder);
}

TEST(NullMemoryCardService, SaveRequestsFailAndReleaseTheirBuffer)
{
    MessageManager main;
    NullMemoryCardService card(&main);
    MemoryCardSaveMessageBase save;
    save.requestId = nextMemoryCardRequestId();
    save.blobs[2] = {card.allocateSaveBuffer(16), 16}; // released by the card (checked by ASan)
    save.blobCount = 3;
    main.dispatchMessage(save);
}

} // namespace
} // namespace km

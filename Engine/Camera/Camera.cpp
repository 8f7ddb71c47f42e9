#include "Engine/Camera/Camera.h"

#include <atomic>

namespace km
{

namespace
{
std::atomic<ClientCameraManager*> s_cameraManager{nullptr};
std::atomic<FreeCamera*> s_freeCamera{nullptr};
std::atomic<CameraView*> s_cameraView{nullptr};
} // namespace

ClientCameraManager* getClientCameraManager()
{
    return s_cameraManager.load();
}
void setClientCameraManager(ClientCameraManager* manager)
{
    s_cameraManager.store(manager);
}
FreeCamera* getFreeCamera()
{
    return s_freeCamera.load();
}
void setFreeCamera(FreeCamera* camera)
{
    s_freeCamera.store(camera);
}
CameraView* getCameraView()
{
    return s_cameraView.load();
}
void setCameraView(CameraView* view)
{
    s_cameraView.store(view);
}

} // namespace km

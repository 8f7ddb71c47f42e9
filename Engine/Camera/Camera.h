// What other systems see of the cameras until the camera system lands: the client camera
// manager's active camera and camera transform, the free camera's active flag and transform,
// and the camera class a camera focus follows (`TargetCamera` and its descendants). The camera
// system installs its objects with the setters; until then none is installed.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

namespace km
{

class Camera
{
public:
    virtual ~Camera() = default;
    // True for TargetCamera and its descendants.
    virtual bool isTargetCamera() const { return false; }
};

class TargetCamera : public Camera
{
public:
    bool isTargetCamera() const override { return true; }
};

class ClientCameraManager
{
public:
    virtual ~ClientCameraManager() = default;
    // Null when no camera is active.
    virtual Camera* getActiveCamera() const = 0;
    // The camera transform; its translation row gives the position.
    virtual LinearTransform getCameraTransform() const = 0;
};

class FreeCamera
{
public:
    virtual ~FreeCamera() = default;
    virtual bool isActive() const = 0;
    virtual LinearTransform getTransform() const = 0;
};

// The current view: what level logic measures against (area proximity, camera triggers,
// dynamic entity culling). Installed by the camera step of the application; without one the
// view is unknown and its users skip their tests.
class CameraView
{
public:
    virtual ~CameraView() = default;
    // Right, up, forward and translation rows of the current view.
    virtual LinearTransform getViewTransform() const = 0;
    // Degrees: the active camera's field of view when positive, else the settings' default.
    virtual float getFieldOfView() const = 0;
};

ClientCameraManager* getClientCameraManager();
void setClientCameraManager(ClientCameraManager* manager);
FreeCamera* getFreeCamera();
void setFreeCamera(FreeCamera* camera);
CameraView* getCameraView();
void setCameraView(CameraView* view);

} // namespace km

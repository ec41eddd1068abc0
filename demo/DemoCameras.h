#pragma once

#include "platform/dshowlib/SyntheticCamera.h"

// The cameras of demo mode: synthetic cameras of the camera library, of the models the tabs
// take, registered by the program while their demo device is open. Each call gives the next
// camera of its kind its own name and serial number. The fibres' fluorescence-like brightness is
// drawn here; the rest of the picture (the bundle's layout, the moving bar) is the synthetic
// camera's, which the camera library lists itself and also registers from the setting
// "camera/syntheticCameras".
namespace DemoCameras {

// The camera-photometry driver's camera: a synthetic camera of the model it takes, picturing
// the fibre bundle with fluorescence-like fibres, that runs free at the rate the box's trigger
// would set (the demo box triggers nothing). The behaviour-camera grabber leaves this model alone.
DShowLib::Synthetic::CameraConfig nextPhotometryCamera();

// A behaviour camera, named as the colour camera it imitates (the camera layer picks formats by
// the model), with no external trigger.
DShowLib::Synthetic::CameraConfig nextBehaviourCamera();

} // namespace DemoCameras

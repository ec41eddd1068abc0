#include "demo/DemoCameras.h"

#include <QString>

namespace DemoCameras {

DShowLib::Synthetic::CameraConfig nextPhotometryCamera()
{
    static int demoPhotometryCameras = 0;
    ++demoPhotometryCameras;
    DShowLib::Synthetic::CameraConfig camera;
    camera.friendlyName = QStringLiteral("DMK 33UX249 Demo %1").arg(demoPhotometryCameras).toStdString();
    camera.baseName = "DMK 33UX249";
    camera.serial = 910000 + demoPhotometryCameras;
    camera.formats = {DShowLib::VideoFormatItem(DShowLib::eY16, 640, 640),
                      DShowLib::VideoFormatItem(DShowLib::eY16, 960, 960),
                      DShowLib::VideoFormatItem(DShowLib::eY16, 1024, 1024)};
    camera.frameRates = {10.0, 20.0, 40.0, 60.0, 80.0, 120.0};
    camera.pattern = DShowLib::Synthetic::Pattern::Photometry;
    camera.fluorescence = true;
    camera.triggerFreeRuns = true;
    return camera;
}

DShowLib::Synthetic::CameraConfig nextBehaviourCamera()
{
    static int demoCameras = 0;
    ++demoCameras;
    DShowLib::Synthetic::CameraConfig camera;
    camera.friendlyName = QStringLiteral("DFK 33UX290 Demo %1").arg(demoCameras).toStdString();
    camera.baseName = "DFK 33UX290";
    camera.serial = 900000 + demoCameras;
    camera.frameRates = {15.0, 30.0};
    camera.pattern = DShowLib::Synthetic::Pattern::Behaviour;
    camera.hasTrigger = false;
    return camera;
}

} // namespace DemoCameras

#include "console/VORuzurozController.h"

VORuzurozController::VORuzurozController(QObject* parent) : AbstractConsole(parent)
{
    mConsoleName = QStringLiteral("VORuzuroz");
}

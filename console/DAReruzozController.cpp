#include "console/DAReruzozController.h"

DAReruzozController::DAReruzozController(QObject* parent) : AbstractConsole(parent)
{
    mConsoleName = QStringLiteral("DAReruzoz");
}

#include "plugins/Glitchsift/Glitchsift.h"

#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Glitchsift/artifact/ArtifactRemoverOperation.h"

#include <QToolButton>
#include <QVariantMap>

Glitchsift::Glitchsift(QObject* parent) : ButtonFactory(parent) {}

Glitchsift::~Glitchsift() = default;

QList<QToolButton*> Glitchsift::buttons()
{
    QIcon icon;
    if (QtAwesome* awesome = getQtAwesome())
        icon = awesome->icon(eraserGlyph, QVariantMap());
    QToolButton* button = createButton(artifactRemoverButtonText, icon, this);
    button->setStyleSheet(buttonStyleSheet);
    return {button};
}

QSharedPointer<Operation> Glitchsift::createOperation(QString name)
{
    if (name == artifactRemoverButtonText)
        return QSharedPointer<Operation>(new ArtifactRemoverOperation);
    return {};
}

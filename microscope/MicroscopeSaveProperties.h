#pragma once

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace microscopeSaving {
// Extension key to the extension of a microscope recording.
inline const QMap<int, QString> imageFileExtensions{{0, QStringLiteral(".tif")}, {1, QStringLiteral(".orvex")}};
// folder, base name, sensor number, index, extension
inline const QString sensorFileNamePattern = QStringLiteral("%1/%2_sensor%3_%4%5");
}

// Where and under which name the microscope's image recordings go. The model keeps one,
// the saving options dialog edits copies. The setters are silent: the model announces changes.
class MicroscopeSaveProperties : public QObject
{
    Q_OBJECT

public:
    explicit MicroscopeSaveProperties(QObject* parent = nullptr);

    QString getFolder() const { return mFolder; }
    void setFolder(const QString& folder) { mFolder = folder; }
    QString getBaseName() const { return mBaseName; }
    void setBaseName(const QString& baseName) { mBaseName = baseName; }
    int getIndex() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    int getExtensionKey() const { return mExtensionKey; }
    void setExtensionKey(int key) { mExtensionKey = key; }

    // Takes the four values of other; this object keeps its identity.
    void copyFrom(QSharedPointer<MicroscopeSaveProperties> other);

    // The file of a recording: sensor -1 for a one-sensor microscope, else 0 or 1.
    QString getCompleteFilename(int sensor) const;

private:
    QString mFolder;
    QString mBaseName;
    int mIndex = 0;
    int mExtensionKey = 0;
};

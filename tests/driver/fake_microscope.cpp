// The fake microscope on 127.0.0.1 for manual runs of the program:
//   fake_microscope [generation 1|2] [port]
// Point the program at it with the settings microscope/deviceAddress = 127.0.0.1 and
// microscope/devicePort = the port printed here.
#include "tests/driver/FakeMicroscope.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    FakeMicroscope::Settings settings;
    const int generation = arguments.value(1, QStringLiteral("2")).toInt();
    settings.port = static_cast<quint16>(arguments.value(2, QStringLiteral("8201")).toUInt());
    if (generation == 1) {
        settings.major = 1;
        settings.minor = 17;
        settings.identity = QByteArray("LENS1");
        settings.sensors = 1;
    } else {
        settings.major = 2;
        settings.minor = 3;
        settings.identity = QByteArray("FAKE2");
        settings.sensors = 2;
    }
    FakeMicroscope fake(settings);
    if (!fake.start()) {
        QTextStream(stderr) << "cannot bind 127.0.0.1:" << settings.port << "\n";
        return 1;
    }
    QTextStream(stdout) << "fake microscope (generation " << generation << ") on 127.0.0.1:" << fake.port() << "\n";
    return application.exec();
}

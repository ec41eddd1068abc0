// Damaged copies of a written configuration file, each loaded in a child process (this
// executable started again with "--child-load"): bytes of the stored record types flipped,
// bytes anywhere flipped, the file cut short. The loader has the file read through by the
// checker first (this executable again, with the program's check option, reading the
// records with the loader's own record types): damage that crashes the library crashes the
// checker, and the file is refused as damaged. No damaged copy may crash the loading
// process; the outcomes are counted and printed per kind of damage.

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "plots/GraphProperties.h"
#include "datafile/DataFileCheck.h"
#include "datafile/HDF5ConsoleManager.h"
#include "tests/support/ProgramChecker.h"
#include "tests/support/ScriptedPrompt.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"

using ChannelMap = HDF5ConsoleManager::ChannelMap;

namespace
{
ChannelMap sampleChannels()
{
    ChannelMap map;
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setNbPulsePerSequence(5);
    auto aout = QSharedPointer<AOutSettings>::create();
    aout->setChannelIndex(1);
    auto ain = QSharedPointer<AInSettings>::create();
    ain->setChannelIndex(3);
    auto tavo = QSharedPointer<TavoSettings>::create();
    auto graph = QSharedPointer<GraphProperties>::create();
    graph->graphName = QStringLiteral("Analog In. | Ch.4");
    graph->graphColor = QColor(QStringLiteral("#12ab34"));
    auto filtered = QSharedPointer<GraphProperties>::create();
    filtered->graphName = QStringLiteral("Filtered");
    map.insert(ttl, {});
    map.insert(aout, {});
    map.insert(ain, {graph, filtered});
    map.insert(tavo, {});
    return map;
}

// --child-load <file>: loads the configuration and says how many channels came back.
int childLoad(int argc, char** argv)
{
    QApplication app(argc, argv);
    useProgramChecker();
    ScriptedPrompt prompt;
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    const ChannelMap channels = manager.loadChannelsConfiguration(QString::fromLocal8Bit(argv[2]));
    int damaged = 0;
    int leftOut = 0;
    for (const ScriptedPrompt::Asked& asked : prompt.asked()) {
        damaged += asked.text.contains(QLatin1String("is damaged")) ? 1 : 0;
        leftOut += asked.text.contains(QLatin1String("were not loaded")) ? 1 : 0;
    }
    std::printf("CHANNELS %d MESSAGES %d DAMAGED %d LEFTOUT %d\n", channels.size(),
                prompt.count(QStringLiteral("message")), damaged, leftOut);
    return 0;
}

// Names that appear in the file only inside the stored record types.
const QList<QByteArray> recordMemberNames = {"channelIndex",   "modeName",     "triggerModeName", "saturation",
                                             "carrierChannel", "maximumVoltage", "filterName",    "graphName",
                                             "graphColor",     "penSize",      "phase",           "isValid"};

struct Damaged
{
    QString kind;
    QString file;
    QString what;
};
} // namespace

class TestDamagedConfigs : public QObject
{
    Q_OBJECT

private slots:
    void damagedCopiesNeverCrashTheLoader()
    {
        QTemporaryDir dir;
        const QString original = dir.filePath("config.orvex");
        {
            ScriptedPrompt prompt;
            HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
            prompt.queuePath(original);
            manager.saveChannelsConfiguration(sampleChannels());
        }
        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QVERIFY(bytes.size() > 4096);

        QList<int> typeOffsets;
        for (const QByteArray& name : recordMemberNames)
            for (int at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1))
                typeOffsets << at;
        QVERIFY(typeOffsets.size() >= 10);

        QRandomGenerator random(16);
        QList<Damaged> damaged;
        const auto save = [&](const QString& kind, const QByteArray& content, const QString& what) {
            const QString path = dir.filePath(QStringLiteral("damaged_%1.orvex").arg(damaged.size(), 3, 10, QLatin1Char('0')));
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(content);
            damaged.append({kind, path, what});
        };
        // Bytes of the stored record types: member names, offsets, sizes, classes, array shapes.
        for (int i = 0; i < 130; ++i) {
            QByteArray copy = bytes;
            const int at = typeOffsets.at(random.bounded(typeOffsets.size())) + random.bounded(-16, 64);
            const int flips = random.bounded(1, 3);
            QString what;
            for (int f = 0; f < flips; ++f) {
                const int p = qBound(0, at + random.bounded(0, 8), copy.size() - 1);
                copy[p] = char(random.bounded(2) ? random.bounded(256) : (quint8(copy[p]) ^ (1 << random.bounded(8))));
                what += QStringLiteral("%1 ").arg(p);
            }
            save(QStringLiteral("record type"), copy, what);
        }
        // Bytes anywhere.
        for (int i = 0; i < 50; ++i) {
            QByteArray copy = bytes;
            QString what;
            for (int f = 0; f < random.bounded(1, 5); ++f) {
                const int p = random.bounded(copy.size());
                copy[p] = char(quint8(copy[p]) ^ (1 << random.bounded(8)));
                what += QStringLiteral("%1 ").arg(p);
            }
            save(QStringLiteral("anywhere"), copy, what);
        }
        // Eight bits flipped anywhere, eight bytes set to 0xFF in a row: the damages that
        // passed the check and then crashed the load, or passed at a 4 GB peak and loaded
        // three channels of four without a word.
        for (int i = 0; i < 150; ++i) {
            QByteArray copy = bytes;
            QString what;
            for (int f = 0; f < 8; ++f) {
                const int p = random.bounded(copy.size());
                copy[p] = char(quint8(copy[p]) ^ (1 << random.bounded(8)));
                what += QStringLiteral("%1 ").arg(p);
            }
            save(QStringLiteral("8 bits"), copy, what);
        }
        for (int i = 0; i < 100; ++i) {
            QByteArray copy = bytes;
            const int p = random.bounded(copy.size() - 8);
            copy.replace(p, 8, QByteArray(8, char(0xFF)));
            save(QStringLiteral("8 bytes 0xFF"), copy, QString::number(p));
        }
        // Cut short.
        for (int i = 0; i < 30; ++i) {
            const int length = random.bounded(bytes.size());
            save(QStringLiteral("truncated"), bytes.left(length), QString::number(length));
        }
        QVERIFY(damaged.size() >= 450);

        // Each in its own process, a few at a time.
        QMap<QString, int> loaded;
        QMap<QString, int> refused;
        QMap<QString, int> crashed;
        QMap<QString, int> silent;
        QMap<QString, int> said;
        QStringList crashes;
        QStringList silentLoads;
        for (int first = 0; first < damaged.size(); first += 8) {
            QList<QProcess*> running;
            for (int i = first; i < qMin(first + 8, damaged.size()); ++i) {
                auto* child = new QProcess(this);
                child->setProcessChannelMode(QProcess::SeparateChannels);
                child->start(QCoreApplication::applicationFilePath(), {"--child-load", damaged.at(i).file});
                running << child;
            }
            for (int i = 0; i < running.size(); ++i) {
                QProcess* child = running.at(i);
                const Damaged& d = damaged.at(first + i);
                if (!child->waitForFinished(60000))
                    child->kill();
                child->waitForFinished();
                const QByteArray output = child->readAllStandardOutput();
                const bool ok = child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0
                                && output.startsWith("CHANNELS ");
                if (!ok) {
                    ++crashed[d.kind];
                    crashes << QStringLiteral("%1 %2 (bytes %3): %4")
                                   .arg(d.kind, d.file, d.what,
                                        QString::fromLocal8Bit(child->readAllStandardError().right(1500)));
                } else if (!output.contains("DAMAGED 0")) {
                    ++refused[d.kind];
                } else if (output.startsWith("CHANNELS 4 ") && output.contains("MESSAGES 0 ")) {
                    ++loaded[d.kind];
                } else if (!output.contains("MESSAGES 0 ")) {
                    // What it lacks is said (channels left out, another kind of file).
                    ++said[d.kind];
                } else {
                    ++silent[d.kind];
                    silentLoads << QStringLiteral("%1 %2 (bytes %3): %4").arg(d.kind, d.file, d.what,
                                                                               QString::fromLatin1(output.trimmed()));
                }
                delete child;
            }
        }
        for (const QString& kind : {QStringLiteral("record type"), QStringLiteral("anywhere"), QStringLiteral("8 bits"),
                                    QStringLiteral("8 bytes 0xFF"), QStringLiteral("truncated")})
            qInfo("%s: %d loaded whole, %d loaded with what is left out said, %d refused as damaged, %d crashed, "
                  "%d partly without a word",
                  qPrintable(kind), loaded.value(kind), said.value(kind), refused.value(kind), crashed.value(kind),
                  silent.value(kind));
        QVERIFY2(crashes.isEmpty(), qPrintable(crashes.join('\n')));
        QVERIFY2(silentLoads.isEmpty(), qPrintable(silentLoads.join('\n')));
    }
};

int main(int argc, char** argv)
{
    int checkExitCode = 0;
    if (dataFileCheck::handleCheckOption(argc, argv, &checkExitCode))
        return checkExitCode;
    if (argc > 2 && std::strcmp(argv[1], "--child-load") == 0)
        return childLoad(argc, argv);
    QApplication app(argc, argv);
    TestDamagedConfigs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_damagedconfigs.moc"

#include "shell/ProgramConfig.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Every case writes the settings file as a user (or another version of the program) might have left it,
// then loads it.
class TestProgramConfig : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;

    QString ConfFile() const { return FDir.path() + QStringLiteral("/Orvath/Fennick.conf"); }

    void WriteConf(const QByteArray& options)
    {
        QDir().mkpath(FDir.path() + QStringLiteral("/Orvath"));
        QFile file(ConfFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Options]\n" + options);
    }

    QString StoredText(const QString& key) const
    {
        QSettings store(ConfFile(), QSettings::IniFormat);
        return store.value(QStringLiteral("Options/") + key).toString();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(FDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        QFile::remove(ConfFile());
    }

    void defaultsWithoutStore()
    {
        ProgramSettings.CapturePercentage = 5; // left over from an earlier load
        TProgramConfig::Load();
        const TProgramSettings& s = ProgramSettings;
        QCOMPARE(s.ShowHints, true);
        QCOMPARE(s.Language, QStringLiteral("en-US"));
        QCOMPARE(s.DrawCursorOnGif, false);
        QCOMPARE(s.CaptureWidth, 0);
        QCOMPARE(s.CaptureHeight, 0);
        QCOMPARE(s.MainFormTop, 100);
        QCOMPARE(s.MainFormLeft, 100);
        QCOMPARE(s.MainFormWidth, 300);
        QCOMPARE(s.MainFormHeight, 250);
        QCOMPARE(s.SaveMainFormPos, true);
        QCOMPARE(s.ProgramFirstRun, false);
        QCOMPARE(s.ProgramUrlOnGif, true);
        QCOMPARE(s.OptimizeGifOnSave, true);
        QCOMPARE(s.CaptureInGrayscale, false);
        QCOMPARE(s.CapturePercentage, 70);
    }

    void loadValues_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("only percentage") << QByteArray("CapturePercentage=40\n") << "CapturePercentage" << QVariant(40);
        QTest::newRow("others keep defaults")
            << QByteArray("CapturePercentage=40\n") << "MainFormWidth" << QVariant(300);
        QTest::newRow("non-zero is true") << QByteArray("ShowHints=7\n") << "ShowHints" << QVariant(true);
        QTest::newRow("zero is false") << QByteArray("SaveMainFormPos=0\n") << "SaveMainFormPos" << QVariant(false);
        QTest::newRow("empty language") << QByteArray("Language=\n") << "Language" << QVariant(QString());
        QTest::newRow("language text") << QByteArray("Language=es-ES\n") << "Language"
                                       << QVariant(QStringLiteral("es-ES"));
        QTest::newRow("digits are text for language")
            << QByteArray("Language=1234\n") << "Language" << QVariant(QStringLiteral("1234"));
        QTest::newRow("negative width") << QByteArray("CaptureWidth=-20\n") << "CaptureWidth" << QVariant(-20);
        QTest::newRow("percentage 0") << QByteArray("CapturePercentage=0\n") << "CapturePercentage" << QVariant(0);
        QTest::newRow("percentage 250") << QByteArray("CapturePercentage=250\n") << "CapturePercentage"
                                        << QVariant(250);
        QTest::newRow("dword wraps") << QByteArray("MainFormTop=4294967295\n") << "MainFormTop" << QVariant(-1);
        QTest::newRow("first run stored") << QByteArray("ProgramFirstRun=1\n") << "ProgramFirstRun" << QVariant(true);
    }

    void loadValues()
    {
        QFETCH(QByteArray, options);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        WriteConf(options);
        TProgramConfig::Load();
        const TProgramSettings& s = ProgramSettings;
        const QHash<QString, QVariant> fields{
            {"ShowHints", s.ShowHints},
            {"Language", s.Language},
            {"CaptureWidth", s.CaptureWidth},
            {"MainFormTop", s.MainFormTop},
            {"MainFormWidth", s.MainFormWidth},
            {"SaveMainFormPos", s.SaveMainFormPos},
            {"ProgramFirstRun", s.ProgramFirstRun},
            {"CapturePercentage", s.CapturePercentage},
        };
        QVERIFY(fields.contains(field));
        QCOMPARE(fields.value(field), expected);
    }

    void wrongType_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("message");

        QTest::newRow("word for a bool") << QByteArray("ShowHints=yes\n") << "Invalid data type for 'ShowHints'";
        QTest::newRow("bool text") << QByteArray("DrawCursorOnGif=true\n") << "Invalid data type for 'DrawCursorOnGif'";
        QTest::newRow("fraction") << QByteArray("MainFormTop=1.5\n") << "Invalid data type for 'MainFormTop'";
        QTest::newRow("empty number") << QByteArray("CaptureHeight=\n") << "Invalid data type for 'CaptureHeight'";
        QTest::newRow("list for a number")
            << QByteArray("MainFormLeft=1, 2\n") << "Invalid data type for 'MainFormLeft'";
        QTest::newRow("list for language") << QByteArray("Language=en, US\n") << "Invalid data type for 'Language'";
        QTest::newRow("wider than 32 bits")
            << QByteArray("CaptureWidth=99999999999\n") << "Failed to get data for 'CaptureWidth'";
        QTest::newRow("below int32") << QByteArray("CapturePercentage=-2147483649\n")
                                     << "Failed to get data for 'CapturePercentage'";
    }

    void wrongType()
    {
        QFETCH(QByteArray, options);
        QFETCH(QString, message);
        WriteConf(options);
        try {
            TProgramConfig::Load();
            QFAIL("a value of the wrong type was accepted");
        } catch (const EProgramConfigError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void saveWritesEveryFieldAndKeepsRecord()
    {
        WriteConf("ShowHints=7\nSaveMainFormPos=0\nMainFormTop=-30\n");
        TProgramConfig::Load();
        QCOMPARE(ProgramSettings.ProgramFirstRun, false);
        TProgramConfig::Save();

        // The first run is over for the store, not for this run.
        QCOMPARE(ProgramSettings.ProgramFirstRun, false);
        QSettings store(ConfFile(), QSettings::IniFormat);
        store.beginGroup(QStringLiteral("Options"));
        QCOMPARE(store.childKeys().size(), 15);
        QCOMPARE(StoredText(QStringLiteral("ProgramFirstRun")), QStringLiteral("1"));
        QCOMPARE(StoredText(QStringLiteral("ShowHints")), QStringLiteral("1"));
        QCOMPARE(StoredText(QStringLiteral("SaveMainFormPos")), QStringLiteral("0"));
        QCOMPARE(StoredText(QStringLiteral("MainFormTop")), QStringLiteral("-30"));
        QCOMPARE(StoredText(QStringLiteral("Language")), QStringLiteral("en-US"));

        // Round trip: what Save wrote loads back as the same record.
        TProgramConfig::Load();
        QCOMPARE(ProgramSettings.ProgramFirstRun, true);
        QCOMPARE(ProgramSettings.SaveMainFormPos, false);
        QCOMPARE(ProgramSettings.MainFormTop, -30);
    }

    void saveFailureIsReported()
    {
        // A file where the settings folder should be: no one, not even root, can write there.
        QTemporaryDir blocked;
        QFile plain(blocked.path() + QStringLiteral("/Orvath"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked.path());
        ProgramSettings = TProgramSettings{};
        try {
            TProgramConfig::Save();
            QFAIL("a failed write was reported as success");
        } catch (const EProgramConfigError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to set data for 'ProgramFirstRun'"));
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramConfig)
#include "test_programconfig.moc"

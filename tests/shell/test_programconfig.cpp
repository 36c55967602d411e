/*
 * Checks how the program's settings are loaded from and saved to the user's INI file, and how a
 * bad stored value is reported. init points QSettings' user and system paths at two temporary
 * directories and deletes every file a case could leave, so each case starts with no store.
 * WriteFile then plants a file, and the case calls TProgramConfig::Load or Save on the shared
 * ProgramSettings record. Many cases walk ProgramSettingsTable through Setting, Get and Set, so a
 * setting added to the table is checked for its default, numeric range, type errors and round trip
 * without new rows.
 */
#include "shell/ProgramConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <string_view>

// Every case writes the settings file as a user (or another version of the program) might have left it,
// then loads it.
class TestProgramConfig : public QObject
{
    Q_OBJECT

private:
    // Directory that init sets as QSettings' user-scope path, so ConfFile below names the file
    // Load and Save are expected to read and write.
    QTemporaryDir FDir;
    // Where the system-wide files would be (/etc/xdg).
    QTemporaryDir FSystemDir;
    // Counts every file written during the whole run; WriteFile adds it in seconds to the current
    // time, so each later write gets a strictly later modification time, even within the same
    // second.
    int FVersions = 0;

    // saveFailureIsReported expects the same relative path under its own blocked directory.
    QString ConfFile() const { return FDir.path() + QStringLiteral("/Orvath/Fennick.conf"); }

    // The files beside the user's own that a settings object may also read: the organisation's file of the
    // user, and the program's and the organisation's system-wide files.
    QString OtherFile(const QString& which) const
    {
        if (which == u"organisation")
            return FDir.path() + QStringLiteral("/Orvath.conf");
        if (which == u"system")
            return FSystemDir.path() + QStringLiteral("/Orvath/Fennick.conf");
        // Any other name, such as "system organisation" from the data rows, falls through to the
        // organisation's system-wide file.
        return FSystemDir.path() + QStringLiteral("/Orvath.conf");
    }

    void WriteConf(const QByteArray& options) { WriteFile(ConfFile(), options); }

    void WriteFile(const QString& path, const QByteArray& options)
    {
        // mkpath also returns true when the directory already exists, so repeated writes need no
        // check of their own.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Every file gets the [Options] group header, so callers pass only key=value lines; an
        // empty options array gives a file with the group and no keys.
        file.write("[Options]\n" + options);
        // flush writes the data out first, so the time set next is not changed afterwards by bytes
        // still in the buffer.
        QVERIFY(file.flush());
        // QSettings reuses a file it read before while its size and time are the same: give every version
        // of the file a time of its own.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(++FVersions), QFileDevice::FileModificationTime));
    }

    // What the user is told: the value's fault, then where the settings file is.
    static QString Told(const QString& fault, const QString& file)
    {
        // For example, Told("Invalid data type for 'MainFormTop'", ConfFile()) gives that text, a
        // line break, then "Settings file: " and the path with the platform's separators. That is
        // the whole of what the exception's what() must equal.
        return fault + QStringLiteral("\nSettings file: ") + QDir::toNativeSeparators(file);
    }

    QString StoredText(const QString& key) const
    {
        // A fresh QSettings reads back what is on disk as text, so a bool stored as 1 shows as
        // "1".
        QSettings store(ConfFile(), QSettings::IniFormat);
        return store.value(QStringLiteral("Options/") + key).toString();
    }

    static const TSettingDef& Setting(const QString& key)
    {
        // The string_view points into latin1's buffer, so latin1 is held in a named local until
        // the lookup returns.
        const QByteArray latin1 = key.toLatin1();
        const TSettingDef* setting = FindProgramSetting(std::string_view(latin1.constData(), size_t(latin1.size())));
        // An unknown name aborts the whole run through qFatal instead of failing one row, so a
        // misspelt key in a data row cannot pass unnoticed.
        if (!setting)
            qFatal("no setting %s", latin1.constData());
        return *setting;
    }

    // A value of the setting's kind that is not its default.
    static QVariant OtherValue(const TSettingDef& setting)
    {
        // For example, a Bool defaulting to true gives false, and CapturePercentage with its
        // default of 70 gives 70 - 12345 = -12275. Text gets "zh-CN", which differs from each text
        // default listed in defaultsWithoutStore_data.
        switch (setting.Kind()) {
        case TSettingKind::Bool:
            return !setting.DefaultValue().toBool();
        case TSettingKind::Int32:
            return setting.DefaultValue().toInt() - 12345;
        case TSettingKind::Text:
            return QStringLiteral("zh-CN");
        }
        return {};
    }

    // Moves every table entry away from its default, so a later Load that left a field alone shows
    // a wrong value rather than a correct-looking default.
    static void Scramble(TProgramSettings& settings)
    {
        for (const TSettingDef& setting : ProgramSettingsTable)
            setting.Set(settings, OtherValue(setting));
    }

private Q_SLOTS:
    void init()
    {
        // An invalid temporary directory would leave every path below pointing nowhere.
        QVERIFY(FDir.isValid());
        QVERIFY(FSystemDir.isValid());
        // Both scopes are set before each case because saveFailureIsReported moves the user scope
        // elsewhere; setting it here again restores it for the next case.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, FSystemDir.path());
        // Deleting the four files rather than the directories keeps the temporary directories for
        // the whole run, while no case sees a file an earlier case wrote.
        for (const QString& file :
             {ConfFile(), OtherFile(QStringLiteral("organisation")), OtherFile(QStringLiteral("system")),
              OtherFile(QStringLiteral("system organisation"))})
            QFile::remove(file);
    }

    void defaultsWithoutStore_data()
    {
        // The defaults a user without a store starts with, written out here rather than taken from the table.
        const QHash<QString, QVariant> expected{
            {"ShowHints", true},
            {"Language", QStringLiteral("en-US")},
            {"DrawCursorOnGif", false},
            {"CaptureWidth", 0},
            {"CaptureHeight", 0},
            {"MainFormTop", 100},
            {"MainFormLeft", 100},
            {"MainFormWidth", 300},
            {"MainFormHeight", 250},
            {"SaveMainFormPos", true},
            {"ProgramFirstRun", false},
            {"ProgramUrlOnGif", true},
            {"OptimizeGifOnSave", true},
            {"CaptureInGrayscale", false},
            {"CapturePercentage", 70},
            {"StartCaptureKey", QStringLiteral("F8")},
            {"PauseCaptureKey", QStringLiteral("F9")},
            {"StopCaptureKey", QStringLiteral("F10")},
            {"GlobalCaptureKeys", true},
            {"CountdownSeconds", 0},
        };
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // One row per table entry, named after the setting. A table entry missing from expected
        // gets an invalid QVariant, which the QVERIFY2 in the test function reports.
        for (const TSettingDef& setting : ProgramSettingsTable)
            QTest::newRow(setting.Name().toLatin1()) << setting.Name() << expected.value(setting.Name());
    }

    void defaultsWithoutStore()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QVERIFY2(expected.isValid(), "a setting without an expected default");
        const TSettingDef& setting = Setting(key);

        // First the value-initialised record must already hold the default. Then Load, on a record
        // scrambled away from it and with no settings file present, must put the default back.
        QCOMPARE(setting.Get(TProgramSettings{}), expected);
        Scramble(ProgramSettings); // left over from an earlier load
        TProgramConfig::Load();
        QCOMPARE(setting.Get(ProgramSettings), expected);
    }

    void loadValues_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("only percentage") << QByteArray("CapturePercentage=40\n") << "CapturePercentage" << QVariant(40);
        QTest::newRow("others keep defaults")
            << QByteArray("CapturePercentage=40\n") << "MainFormWidth" << QVariant(300);
        // A bool is read as a number: 7, like any other non-zero value, loads as true, and 0 loads
        // as false.
        QTest::newRow("non-zero is true") << QByteArray("ShowHints=7\n") << "ShowHints" << QVariant(true);
        QTest::newRow("zero is false") << QByteArray("SaveMainFormPos=0\n") << "SaveMainFormPos" << QVariant(false);
        // An empty text value loads as an empty string; it is not replaced by the en-US default.
        QTest::newRow("empty language") << QByteArray("Language=\n") << "Language" << QVariant(QString());
        QTest::newRow("language text") << QByteArray("Language=es-ES\n") << "Language"
                                       << QVariant(QStringLiteral("es-ES"));
        QTest::newRow("digits are text for language")
            << QByteArray("Language=1234\n") << "Language" << QVariant(QStringLiteral("1234"));
        QTest::newRow("negative width") << QByteArray("CaptureWidth=-20\n") << "CaptureWidth" << QVariant(-20);
        QTest::newRow("percentage 0") << QByteArray("CapturePercentage=0\n") << "CapturePercentage" << QVariant(0);
        QTest::newRow("percentage 250") << QByteArray("CapturePercentage=250\n") << "CapturePercentage"
                                        << QVariant(250);
        // 4294967295 is 2^32 - 1, the largest unsigned 32-bit value; read as a signed int, it
        // becomes -1.
        QTest::newRow("dword wraps") << QByteArray("MainFormTop=4294967295\n") << "MainFormTop" << QVariant(-1);
        QTest::newRow("first run stored") << QByteArray("ProgramFirstRun=1\n") << "ProgramFirstRun" << QVariant(true);

        // Every number is a DWORD: up to 2^32 - 1 wraps into the signed range, and a bool is any non-zero.
        for (const TSettingDef& setting : ProgramSettingsTable) {
            // For a bool, the lambda expects number != 0: the rows for 4294967295 and 2147483648
            // expect true, and the row for 0 expects false.
            const bool isBool = setting.Kind() == TSettingKind::Bool;
            if (setting.Kind() == TSettingKind::Text)
                continue;
            const QByteArray key = setting.Name().toLatin1();
            const auto row = [&](const char* stored, int number) {
                QTest::addRow("%s=%s", key.constData(), stored)
                    << key + '=' + stored + '\n'
                    << setting.Name() << (isBool ? QVariant(number != 0) : QVariant(number));
            };
            row("4294967295", -1);
            // 2147483648 is 2^31, one above int's maximum; its 32-bit pattern reads as int's
            // minimum, the same as the explicit -2147483648 in the next row.
            row("2147483648", std::numeric_limits<int>::min());
            row("-2147483648", std::numeric_limits<int>::min());
            row("0", 0);
        }
    }

    void loadValues()
    {
        QFETCH(QByteArray, options);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        WriteConf(options);
        TProgramConfig::Load();
        QCOMPARE(Setting(field).Get(ProgramSettings), expected);
    }

    void wrongType_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("message");

        // The word true is not accepted for a bool; only numbers are, as loadValues shows.
        QTest::newRow("bool text") << QByteArray("DrawCursorOnGif=true\n") << "Invalid data type for 'DrawCursorOnGif'";
        QTest::newRow("fraction") << QByteArray("MainFormTop=1.5\n") << "Invalid data type for 'MainFormTop'";
        QTest::newRow("empty number") << QByteArray("CaptureHeight=\n") << "Invalid data type for 'CaptureHeight'";
        QTest::newRow("list for a number")
            << QByteArray("MainFormLeft=1, 2\n") << "Invalid data type for 'MainFormLeft'";
        // 99999999999 does not fit in 32 bits, so the fault is a failed read rather than a wrong
        // type; the same holds for -2147483649, one below int's minimum.
        QTest::newRow("wider than 32 bits")
            << QByteArray("CaptureWidth=99999999999\n") << "Failed to get data for 'CaptureWidth'";
        QTest::newRow("below int32") << QByteArray("CapturePercentage=-2147483649\n")
                                     << "Failed to get data for 'CapturePercentage'";

        // Every setting names itself when its value has the wrong type.
        for (const TSettingDef& setting : ProgramSettingsTable) {
            const QByteArray key = setting.Name().toLatin1();
            const QString invalid = QStringLiteral("Invalid data type for '%1'").arg(setting.Name());
            // In QSettings' INI format an unquoted comma turns a value into a string list, which
            // is the wrong type for text. Any single word is valid text, so text settings get only
            // this row.
            if (setting.Kind() == TSettingKind::Text) {
                QTest::addRow("%s: list", key.constData()) << key + "=en, US\n" << invalid;
                continue;
            }
            QTest::addRow("%s: word", key.constData()) << key + "=yes\n" << invalid;
            // 4294967296 is 2^32, the first value that needs a 33rd bit.
            QTest::addRow("%s: 33 bits", key.constData())
                << key + "=4294967296\n"
                << QStringLiteral("Failed to get data for '%1'").arg(setting.Name());
        }
    }

    void wrongType()
    {
        QFETCH(QByteArray, options);
        QFETCH(QString, message);
        WriteConf(options);
        // Load must throw EProgramConfigError, since returning normally reaches QFAIL, and the
        // message must match Told exactly, path included.
        try {
            TProgramConfig::Load();
            QFAIL("a value of the wrong type was accepted");
        } catch (const EProgramConfigError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), Told(message, ConfFile()));
        }
    }

    void wrongValuesReportedInLoadOrder()
    {
        // With every value of the wrong type, the load reports them one by one in its own order.
        const QStringList order{"ShowHints",         "SaveMainFormPos",    "MainFormTop",       "MainFormLeft",
                                "MainFormWidth",     "MainFormHeight",     "CaptureWidth",      "CaptureHeight",
                                "Language",          "DrawCursorOnGif",    "ProgramFirstRun",   "ProgramUrlOnGif",
                                "OptimizeGifOnSave", "CaptureInGrayscale", "CapturePercentage", "StartCaptureKey",
                                "PauseCaptureKey",   "StopCaptureKey",     "GlobalCaptureKeys", "CountdownSeconds"};
        // Each pass writes a wrong value for every key still in remaining and expects the error to
        // name the first. takeFirst then drops that key, so 20 passes check the whole order and
        // the loop ends on an empty list.
        QStringList remaining = order;
        while (!remaining.isEmpty()) {
            QByteArray options;
            for (const QString& key : remaining)
                options += key.toLatin1() + (Setting(key).Kind() == TSettingKind::Text ? "=a, b\n" : "=yes\n");
            WriteConf(options);
            try {
                TProgramConfig::Load();
                QFAIL("a value of the wrong type was accepted");
            } catch (const EProgramConfigError& e) {
                QCOMPARE(QString::fromUtf8(e.what()),
                         Told(QStringLiteral("Invalid data type for '%1'").arg(remaining.takeFirst()), ConfFile()));
            }
        }
    }

    void onlyTheUsersFile_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("organisation's file") << "organisation";
        QTest::newRow("system-wide file") << "system";
        QTest::newRow("organisation's system-wide file") << "system organisation";
    }

    void onlyTheUsersFile()
    {
        QFETCH(QString, which);
        // A value there does not apply, with or without a file of the user's own.
        WriteFile(OtherFile(which), "CapturePercentage=40\nLanguage=es-ES\n");
        TProgramConfig::Load();
        QCOMPARE(ProgramSettings.CapturePercentage, 70);
        QCOMPARE(ProgramSettings.Language, QStringLiteral("en-US"));
        // A user file setting only ShowHints shows that the user's file is read while the other
        // file's CapturePercentage is still ignored.
        WriteConf("ShowHints=0\n");
        TProgramConfig::Load();
        QCOMPARE(ProgramSettings.ShowHints, false);
        QCOMPARE(ProgramSettings.CapturePercentage, 70);

        // A value there of the wrong type does not stop the load.
        WriteFile(OtherFile(which), "MainFormWidth=yes\nLanguage=a, b\n");
        try {
            TProgramConfig::Load();
        } catch (const EProgramConfigError& e) {
            QFAIL(e.what());
        }
        QCOMPARE(ProgramSettings.MainFormWidth, 300);
        QCOMPARE(ProgramSettings.ShowHints, false);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("loaded");

        for (const TSettingDef& setting : ProgramSettingsTable) {
            const QByteArray key = setting.Name().toLatin1();
            QVariantList values;
            switch (setting.Kind()) {
            case TSettingKind::Bool:
                values = {true, false};
                break;
            case TSettingKind::Int32:
                // int's minimum and maximum test both ends of the 32-bit range, and -1 is the
                // value with all bits set.
                values = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1};
                break;
            case TSettingKind::Text:
                // The empty string must survive the round trip as empty rather than reloading as
                // the default.
                values = {QStringLiteral("zh-CN"), QString()};
                break;
            }
            for (const QVariant& value : values) {
                // Whatever this run holds, the store says the settings were saved once.
                const QVariant loaded = key == "ProgramFirstRun" ? QVariant(true) : value;
                QTest::addRow("%s=%s", key.constData(), qPrintable(value.toString()))
                    << setting.Name() << value << loaded;
            }
        }
    }

    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QVariant, loaded);
        const TSettingDef& changed = Setting(key);
        // Starting from defaults makes each other setting's expected value its DefaultValue in the
        // loop below.
        ProgramSettings = TProgramSettings{};
        changed.Set(ProgramSettings, value);
        TProgramConfig::Save();
        // Save must not change the record in memory, ProgramFirstRun included, even though it
        // records the save in the file.
        QCOMPARE(changed.Get(ProgramSettings), value);

        // Scramble moves every field away from what was saved, so only a value that Load read back
        // can pass the comparisons below.
        Scramble(ProgramSettings);
        TProgramConfig::Load();
        QCOMPARE(changed.Get(ProgramSettings), loaded);
        // No other setting took the value or lost its own.
        for (const TSettingDef& setting : ProgramSettingsTable) {
            // ProgramFirstRun is skipped because it loads as true whatever the record held.
            if (&setting != &changed && setting.Key != "ProgramFirstRun")
                QCOMPARE(setting.Get(ProgramSettings), setting.DefaultValue());
        }
    }

    void saveWritesEveryFieldAndKeepsRecord()
    {
        // ShowHints=7 checks that Save writes back a normalised 1 rather than the text it loaded.
        WriteConf("ShowHints=7\nSaveMainFormPos=0\nMainFormTop=-30\n");
        TProgramConfig::Load();
        // The file has no ProgramFirstRun, so it loads as its default of false.
        QCOMPARE(ProgramSettings.ProgramFirstRun, false);
        TProgramConfig::Save();

        // The first run is over for the store, not for this run.
        QCOMPARE(ProgramSettings.ProgramFirstRun, false);
        QSettings store(ConfFile(), QSettings::IniFormat);
        store.beginGroup(QStringLiteral("Options"));
        // Exactly 20 keys, each named after a table entry: Save writes every setting, not just the
        // ones that differ from their default.
        QCOMPARE(store.childKeys().size(), 20);
        for (const TSettingDef& setting : ProgramSettingsTable)
            QVERIFY2(store.contains(setting.Name()), qPrintable(setting.Name()));
        QCOMPARE(StoredText(QStringLiteral("ProgramFirstRun")), QStringLiteral("1"));
        QCOMPARE(StoredText(QStringLiteral("ShowHints")), QStringLiteral("1"));
        QCOMPARE(StoredText(QStringLiteral("SaveMainFormPos")), QStringLiteral("0"));
        QCOMPARE(StoredText(QStringLiteral("MainFormTop")), QStringLiteral("-30"));
        QCOMPARE(StoredText(QStringLiteral("Language")), QStringLiteral("en-US"));

        // Round trip: what Save wrote loads back as the same record.
        TProgramConfig::Load();
        // Load now sees the 1 that Save wrote, while the other values come back as they were
        // loaded.
        QCOMPARE(ProgramSettings.ProgramFirstRun, true);
        QCOMPARE(ProgramSettings.SaveMainFormPos, false);
        QCOMPARE(ProgramSettings.MainFormTop, -30);
    }

    // The screen cast token lives beside the options: it survives a save of the options, does not count
    // among them, and a load of the options neither reads nor drops it.
    void screenCastTokenBesideTheOptions()
    {
        WriteConf("ShowHints=0\n");
        // No token is stored yet, so the load gives an empty string.
        QCOMPARE(TProgramConfig::LoadScreenCastToken(), QString());
        TProgramConfig::SaveScreenCastToken(QStringLiteral("e210464d-afcf"));
        // A Load and Save of the options in between must leave the token in place.
        TProgramConfig::Load();
        TProgramConfig::Save();
        QCOMPARE(TProgramConfig::LoadScreenCastToken(), QStringLiteral("e210464d-afcf"));
        QSettings store(ConfFile(), QSettings::IniFormat);
        QCOMPARE(store.value(QStringLiteral("ScreenCast/RestoreToken")).toString(), QStringLiteral("e210464d-afcf"));
        store.beginGroup(QStringLiteral("Options"));
        // The options group still holds only the 20 settings, so the token lives in its own
        // ScreenCast group.
        QCOMPARE(store.childKeys().size(), 20);
        store.endGroup();
        // A second save replaces the token rather than keeping the first.
        TProgramConfig::SaveScreenCastToken(QStringLiteral("next"));
        QCOMPARE(TProgramConfig::LoadScreenCastToken(), QStringLiteral("next"));
    }

    void saveFailureIsReported()
    {
        // A file where the settings folder should be: no one, not even root, can write there.
        QTemporaryDir blocked;
        // A plain file where the directory should be makes creating that directory fail regardless
        // of permissions.
        QFile plain(blocked.path() + QStringLiteral("/Orvath"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // Only the user scope moves; init restores it for the next case.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked.path());
        ProgramSettings = TProgramSettings{};
        try {
            TProgramConfig::Save();
            QFAIL("a failed write was reported as success");
        } catch (const EProgramConfigError& e) {
            // The failure must name ProgramFirstRun, with the path under the blocked directory
            // rather than under FDir.
            QCOMPARE(QString::fromUtf8(e.what()), Told(QStringLiteral("Failed to set data for 'ProgramFirstRun'"),
                                                       blocked.path() + QStringLiteral("/Orvath/Fennick.conf")));
        }
    }
};

// Settings need no widgets, so the test runs under a core application only.
QTEST_GUILESS_MAIN(TestProgramConfig)
#include "test_programconfig.moc"

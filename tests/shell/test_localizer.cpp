/*
 * Tests localisation: a JSON catalog keyed by culture, then owner, then a property path or a text
 * from code, read through the localizer, the translator that windows use and Qt's own translate
 * call. Other tests cover choosing the catalog by executable name, matching culture names, locale
 * formats and layout direction, tolerating broken catalogs, completeness of the shipped catalog,
 * glyphs for built-in texts and flag pictures. Each test makes a TI18nFixture, writes catalog
 * files where the module looks for them, and calls MakeModule with a language to get a module
 * whose Localizer, Translator and MessageDlg are then inspected.
 */
#include "support/CatalogCheck.h"
#include "support/I18nFixture.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSet>

// QTest runs the slots in declaration order; each _data slot supplies the rows for the slot of the
// same name without the suffix.
class TestLocalizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data();
    void lookup();
    void catalogBesideExecutable_data();
    void catalogBesideExecutable();
    void languageSetting_data();
    void languageSetting();
    void formatsAndDirectionFollowCulture();
    void brokenCatalog_data();
    void brokenCatalog();
    void shippedCatalogIsComplete();
    void builtInTextsHaveGlyphs();
    void flagPictures_data();
    void flagPictures();
};

// Rows cover how Translate finds an entry: culture, then owner, then key, where the key is a
// property path, the owner's own property, or a text written in code.
void TestLocalizer::lookup_data()
{
    QTest::addColumn<bool>("withCatalog");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // null: no entry

    // The expected translations come from TI18nFixture::SampleCatalog, which is written only when
    // withCatalog is true.
    QTest::newRow("property path") << true << "es-ES"
                                   << "Win"
                                   << "StartAction.Caption"
                                   << "Iniciar";
    // A key with nothing before the dot is a property of the owner itself; catalogBesideExecutable
    // shows it setting the window title.
    QTest::newRow("owner's own caption") << true << "es-ES"
                                         << "Win"
                                         << ".Caption"
                                         << "Ventana";
    // Texts used in code are looked up by the text itself rather than by a property path.
    QTest::newRow("code text") << true << "es-ES"
                               << "Win"
                               << "恢复"
                               << "Reanudar";
    // The culture key is matched regardless of letter case, so a culture spelled in small letters
    // in the catalog still answers en-US.
    QTest::newRow("culture written in small letters in the catalog") << true << "en-US"
                                                                     << "Win"
                                                                     << "暂停"
                                                                     << "Pause";
    QTest::newRow("missing entry") << true << "es-ES"
                                   << "Win"
                                   << "StopAction.Caption" << QString();
    // Entries are scoped by owner: the same key under another owner is not found.
    QTest::newRow("entry of another owner") << true << "es-ES"
                                            << "Other"
                                            << "StartAction.Caption" << QString();
    // An empty translation counts as missing and gives a null string, so callers fall back to the
    // text.
    QTest::newRow("empty translation") << true << "es-ES"
                                       << "Win"
                                       << "Blank" << QString();
    // A valid culture absent from the catalog, an unknown culture name and a missing catalog file
    // all give null.
    QTest::newRow("culture missing from the catalog") << true << "fr-FR"
                                                      << "Win"
                                                      << ".Caption" << QString();
    QTest::newRow("no culture") << true << "xx-XX"
                                << "Win"
                                << ".Caption" << QString();
    QTest::newRow("no catalog file") << false << "es-ES"
                                     << "Win"
                                     << ".Caption" << QString();
}

// Checks three ways of reaching the same catalog: Translate directly, a TTranslator with no window
// and no property paths, and QCoreApplication::translate with the owner as context. When Translate
// finds nothing, the other two return the key unchanged.
void TestLocalizer::lookup()
{
    QFETCH(bool, withCatalog);
    QFETCH(QString, language);
    QFETCH(QString, owner);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    TI18nFixture fixture;
    if (withCatalog)
        fixture.WriteCatalog(QStringLiteral("fennick.i18n"), TI18nFixture::SampleCatalog());
    TI18nModule* module = fixture.MakeModule(language);
    QCOMPARE(module->Localizer->HasCatalog(), withCatalog);

    const QString translation = module->Localizer->Translate(owner, key);
    // Checking isNull first separates a null result from an empty one, which comparing the strings
    // alone would treat as equal.
    QCOMPARE(translation.isNull(), expected.isNull());
    QCOMPARE(translation, expected);
    // What a window's code sees: the translation, or the text itself.
    const TTranslator translator(nullptr, owner, {});
    QCOMPARE(translator.GetText(key), expected.isNull() ? key : expected);
    // The same catalog answers Qt's own translation calls, with the owner as the context.
    QCOMPARE(QCoreApplication::translate(owner.toUtf8().constData(), key.toUtf8().constData()),
             expected.isNull() ? key : expected);
}

// The catalog name is the executable name with its last extension, if any, replaced by .i18n:
// Other.exe gives Other.i18n and my.tool.bin gives my.tool.i18n.
void TestLocalizer::catalogBesideExecutable_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("catalog"); // empty: no catalog of its own
    QTest::addColumn<QString>("expectedCaption");

    QTest::newRow("fennick") << "fennick"
                             << "fennick.i18n"
                             << "Own";
    QTest::newRow("renamed, with an extension") << "Other.exe"
                                                << "Other.i18n"
                                                << "Own";
    QTest::newRow("dots in the name") << "my.tool.bin"
                                      << "my.tool.i18n"
                                      << "Own";
    // Without a file of that name the path is still derived, no other catalog is used, and the
    // window keeps its built-in title.
    QTest::newRow("renamed, no catalog of its own") << "Other" << QString() << "Built-in";
}

// The expected path is the I18n folder in the executable's directory joined with the derived name;
// the window title then shows which catalog, if any, was read.
void TestLocalizer::catalogBesideExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QString, catalog);
    QFETCH(QString, expectedCaption);

    TI18nFixture fixture(executable);
    // Beside it always lies fennick.i18n saying "Foreign": only the executable's own name counts.
    const QByteArray foreign = R"({"en-US": {"Win": {".Caption": "Foreign"}}})";
    const QByteArray own = R"({"en-US": {"Win": {".Caption": "Own"}}})";
    fixture.WriteCatalog(QStringLiteral("fennick.i18n"), foreign);
    if (!catalog.isEmpty())
        fixture.WriteCatalog(catalog, own);

    const QString expectedPath =
        QFileInfo(fixture.ExecutablePath())
            .dir()
            .filePath(QStringLiteral("I18n/") + (catalog.isEmpty() ? QStringLiteral("Other.i18n") : catalog));
    QCOMPARE(TI18nModule::CatalogPathFor(fixture.ExecutablePath()), expectedPath);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Built-in"));
    fixture.MakeModule(QStringLiteral("en-US"));
    // The title is compared right after construction, so the translator applies the owner's
    // .Caption at once through the module made on the line before.
    TTranslator translator(&window, QStringLiteral("Win"), {QStringLiteral(".Caption")});
    QCOMPARE(window.windowTitle(), expectedCaption);
}

// Culture names match case-insensitively and come back in their usual casing, including a script
// part as in sr-Latn-RS; names that are not culture names, or use an underscore, give no culture.
void TestLocalizer::languageSetting_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expectedCulture"); // empty: none

    QTest::newRow("exact") << "en-US"
                           << "en-US";
    QTest::newRow("other letter case") << "EN-us"
                                       << "en-US";
    QTest::newRow("small letters") << "es-es"
                                   << "es-ES";
    QTest::newRow("capitals") << "ES-ES"
                              << "es-ES";
    QTest::newRow("with a script") << "sr-latn-rs"
                                   << "sr-Latn-RS";
    QTest::newRow("unknown name") << "xx-YY" << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("a language, not a locale name") << "english" << QString();
    QTest::newRow("underscore") << "en_US" << QString();
}

// MakeModule sets the culture from the language setting; HasCulture must be true exactly when a
// culture name came back.
void TestLocalizer::languageSetting()
{
    QFETCH(QString, language);
    QFETCH(QString, expectedCulture);

    TI18nFixture fixture;
    fixture.WriteCatalog(QStringLiteral("fennick.i18n"), TI18nFixture::SampleCatalog());
    TI18nModule* module = fixture.MakeModule(language);
    QCOMPARE(module->Localizer->CultureName(), expectedCulture);
    QCOMPARE(module->Localizer->HasCulture(), !expectedCulture.isEmpty());

    // The module's own texts: translated for en-US, built in when no culture is active.
    const QString cancel = module->MessageDlg->ButtonCaption(QMessageBox::Cancel);
    // The Cancel caption shows which texts are active: the en-US translation from the catalog, or
    // the built-in text when no culture was found; other cultures are not checked here.
    if (expectedCulture == u"en-US")
        QCOMPARE(cancel, QStringLiteral("Cancel"));
    else if (expectedCulture.isEmpty())
        QCOMPARE(cancel, QStringLiteral("取消"));
}

// No catalog is written, yet the culture still sets the default QLocale and layout direction, so
// es-ES formats 1.5 with a comma.
void TestLocalizer::formatsAndDirectionFollowCulture()
{
    TI18nFixture fixture;
    TI18nModule* module = fixture.MakeModule(QStringLiteral("es-ES"));
    QCOMPARE(QLocale().toString(1.5), QStringLiteral("1,5"));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    // SetCulture returns true for a known culture and switches at once to right-to-left layout and
    // the culture's digits.
    QVERIFY(module->Localizer->SetCulture(QStringLiteral("ar-EG")));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QCOMPARE(QLocale().toString(5), QStringLiteral("٥")); // the culture's own digits

    // A name that cannot be matched returns false and clears the culture: layout goes back to
    // left-to-right and digits to plain ones instead of keeping ar-EG.
    QVERIFY(!module->Localizer->SetCulture(QStringLiteral("none")));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(QLocale().toString(5), QStringLiteral("5"));
}

// errorPart must appear both in the warning and in CatalogError. A file that does not parse, or
// whose top level is not an object, is dropped whole; a wrongly typed entry or owner is skipped
// and the rest is kept.
void TestLocalizer::brokenCatalog_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expectedHasCatalog");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<QString>("expectedStart"); // what StartAction.Caption becomes

    // The stray comma sits on the third line of the content, so the parse error names it as ':3:'.
    QTest::newRow("not JSON") << QByteArray("{\n \"es-ES\": {\n  \"Win\": {\"A\": \"b\",}\n }\n}") << false << ":3:"
                              << "Start (built-in)";
    QTest::newRow("not an object") << QByteArray("[\"es-ES\"]") << false << "not a JSON object"
                                   << "Start (built-in)";
    // A skipped item is named by its path: culture/owner/key for an entry, culture/owner for an
    // owner that is not an object.
    QTest::newRow("one entry of the wrong kind")
        << QByteArray(R"({"es-ES": {"Win": {"Bad": 5, "StartAction.Caption": "Iniciar"}}})") << true << "es-ES/Win/Bad"
        << "Iniciar";
    QTest::newRow("one owner of the wrong kind")
        << QByteArray(R"({"es-ES": {"Broken": "x", "Win": {"StartAction.Caption": "Iniciar"}}})") << true
        << "es-ES/Broken"
        << "Iniciar";
}

// The warning is declared expected before the module loads, so QTest fails the test if it never
// comes; the pattern is escaped so the fragment matches literally.
void TestLocalizer::brokenCatalog()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expectedHasCatalog);
    QFETCH(QString, errorPart);
    QFETCH(QString, expectedStart);

    TI18nFixture fixture;
    fixture.WriteCatalog(QStringLiteral("fennick.i18n"), content);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(errorPart)));
    TI18nModule* module = fixture.MakeModule(QStringLiteral("es-ES"));
    QCOMPARE(module->Localizer->HasCatalog(), expectedHasCatalog);
    QVERIFY2(module->Localizer->CatalogError().contains(errorPart), qPrintable(module->Localizer->CatalogError()));
    // The error also names the catalog file, with the path CatalogPathFor derives.
    QVERIFY(module->Localizer->CatalogError().contains(TI18nModule::CatalogPathFor(fixture.ExecutablePath())));

    // The program still starts; what could be read is used, the rest stays built in.
    QCOMPARE(module->Localizer->CultureName(), QStringLiteral("es-ES"));
    // A null translation stands for the built-in text here, so all four rows share one comparison.
    const QString translated =
        module->Localizer->Translate(QStringLiteral("Win"), QStringLiteral("StartAction.Caption"));
    QCOMPARE(translated.isNull() ? QStringLiteral("Start (built-in)") : translated, expectedStart);
}

// Loads the catalog that ships with the build, found through the FENNICK_BIN_DIR environment
// variable, and requires each listed culture to be present.
void TestLocalizer::shippedCatalogIsComplete()
{
    const QString path = qEnvironmentVariable("FENNICK_BIN_DIR") + QStringLiteral("/I18n/fennick.i18n");
    TLocalizer localizer;
    QVERIFY2(localizer.LoadCatalog(path), qPrintable(localizer.CatalogError()));
    QVERIFY(localizer.HasCatalog());
    const QStringList cultures = localizer.CatalogCultures();
    for (const char* shipped : {"en-US", "es-ES", "de-DE", "fr-FR", "pt-BR", "it-IT", "ja-JP", "ko-KR", "ru-RU"})
        QVERIFY2(cultures.contains(QLatin1String(shipped)), shipped);

    // Every culture translates the same keys, none of them left empty.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject catalog = QJsonDocument::fromJson(file.readAll()).object();
    // Collects the culture and key of every translation that is blank after trimming; keysOf fills
    // it as it goes.
    QStringList empty;
    const auto keysOf = [&catalog, &empty](const QString& culture) {
        QSet<QString> keys;
        const QJsonObject owners = catalog.value(culture).toObject();
        for (auto owner = owners.begin(); owner != owners.end(); ++owner) {
            const QJsonObject entries = owner.value().toObject();
            for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
                // Keys are flattened to owner/key so that sets from different cultures can be
                // compared.
                const QString key = owner.key() + u'/' + entry.key();
                keys << key;
                if (entry.value().toString().trimmed().isEmpty())
                    empty << culture + u' ' + key;
            }
        }
        return keys;
    };
    // en-US is the reference: every culture must have exactly its keys, and the two set
    // differences report gaps in both directions.
    const QSet<QString> reference = keysOf(QStringLiteral("en-US"));
    QStringList gaps;
    for (const QString& culture : cultures) {
        const QSet<QString> keys = keysOf(culture);
        for (const QString& key : reference - keys)
            gaps << culture + QStringLiteral(" lacks ") + key;
        for (const QString& key : keys - reference)
            gaps << culture + QStringLiteral(" has what en-US lacks: ") + key;
    }
    // Sorting keeps the failure message in a stable order whatever order the sets iterate in.
    gaps.sort();
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps.join(u'\n')));
    QVERIFY2(empty.isEmpty(), qPrintable(empty.join(u", ")));

    // The module's own texts are all there and reach the message box.
    TI18nFixture fixture;
    TI18nModule* module = fixture.MakeModule(QStringLiteral("en-US"));
    // The shipped catalog replaces the module's own; CatalogMismatches then compares it with the
    // module's translator.
    QVERIFY(module->Localizer->LoadCatalog(path));
    const QStringList mismatches = CatalogMismatches(*module->Localizer, *module->Translator);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
    // For each culture, every property path of the module's translator must have reached the
    // message box; the property read is everything after the first dot, so a path A.B.C reads B.C.
    for (const QString& culture : cultures) {
        QVERIFY(module->Localizer->SetCulture(culture));
        for (const QString& propertyPath : module->Translator->PropertyPaths()) {
            const QByteArray property = propertyPath.section(u'.', 1).toUtf8();
            QCOMPARE(module->MessageDlg->property(property.constData()).toString(),
                     module->Localizer->Translate(QStringLiteral("I18nModule"), propertyPath));
        }
    }
}

void TestLocalizer::builtInTextsHaveGlyphs()
{
    // Without a CJK font every Chinese character is drawn as the same empty box, so two different
    // characters would come out as the same picture.
    const auto draw = [](const QString& text) {
        QImage image(48, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font = QApplication::font();
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        return image;
    };
    const QImage start = draw(QStringLiteral("开"));
    const QImage stop = draw(QStringLiteral("停"));
    const QImage blank = draw(QString());
    // A picture equal to the blank means nothing was drawn; two equal pictures mean both
    // characters fell back to the same box.
    QVERIFY(start != blank);
    QVERIFY(start != stop);
}

// where is scaled by the 64x44 size in flagPictures and truncated: (0.5, 0.1) reads pixel (32, 4).
void TestLocalizer::flagPictures_data()
{
    QTest::addColumn<QString>("culture");
    QTest::addColumn<QPointF>("where"); // fraction of the width and height
    QTest::addColumn<QColor>("expected");
    QTest::newRow("es-ES, red top") << "es-ES" << QPointF(0.5, 0.1) << QColor(0xaa151b);
    QTest::newRow("es-ES, yellow middle") << "es-ES" << QPointF(0.5, 0.5) << QColor(0xf1bf00);
    QTest::newRow("en-US, blue canton") << "en-US" << QPointF(0.15, 0.2) << QColor(0x3c3b6e);
    QTest::newRow("en-US, red bottom stripe") << "en-US" << QPointF(0.7, 0.97) << QColor(0xb22234);
    QTest::newRow("fr-FR, blue left") << "fr-FR" << QPointF(0.15, 0.5) << QColor(0x0055a4);
    QTest::newRow("de-DE, gold bottom") << "de-DE" << QPointF(0.5, 0.9) << QColor(0xffce00);
    QTest::newRow("zh-CN, red") << "zh-CN" << QPointF(0.8, 0.8) << QColor(0xee1c25);
    QTest::newRow("it-IT, green left") << "it-IT" << QPointF(0.15, 0.5) << QColor(0x009246);
    QTest::newRow("ru-RU, blue middle") << "ru-RU" << QPointF(0.5, 0.5) << QColor(0x0039a6);
    QTest::newRow("ja-JP, red disc") << "ja-JP" << QPointF(0.5, 0.5) << QColor(0xbc002d);
    QTest::newRow("ja-JP, white field") << "ja-JP" << QPointF(0.1, 0.1) << QColor(Qt::white);
    QTest::newRow("pt-BR, green field") << "pt-BR" << QPointF(0.05, 0.1) << QColor(0x009c3b);
    QTest::newRow("pt-BR, yellow rhombus") << "pt-BR" << QPointF(0.2, 0.5) << QColor(0xffdf00);
    QTest::newRow("pt-BR, blue globe") << "pt-BR" << QPointF(0.5, 0.6) << QColor(0x002776);
    QTest::newRow("ko-KR, white field") << "ko-KR" << QPointF(0.5, 0.1) << QColor(Qt::white);
    QTest::newRow("ko-KR, red above") << "ko-KR" << QPointF(0.5, 0.35) << QColor(0xcd2e3a);
    QTest::newRow("ko-KR, blue below") << "ko-KR" << QPointF(0.5, 0.65) << QColor(0x0047a0);
    QTest::newRow("ko-KR, black trigram") << "ko-KR" << QPointF(0.24, 0.24) << QColor(Qt::black);
}

// Flag renders the culture's flag at the requested size; the sampled pixel must match exactly, so
// the sample points lie inside single-coloured areas away from edges.
void TestLocalizer::flagPictures()
{
    QFETCH(QString, culture);
    QFETCH(QPointF, where);
    QFETCH(QColor, expected);
    const TFlagImageList flags;
    const QSize size(64, 44);
    const QImage image = flags.Flag(culture, size).toImage();
    QCOMPARE(image.size(), size);
    QCOMPARE(image.pixelColor(int(where.x() * size.width()), int(where.y() * size.height())), expected);
}

QTEST_MAIN(TestLocalizer)
#include "test_localizer.moc"

// The frame window as it paints itself, marker on or off, laid on a busy monitor picture: the opening
// finder must find its opening exactly when the marker is on, and nothing when it is off.
#include "support/OpeningScene.h"

#include "capture/MainForm.h"
#include "processing/FrameGeometry.h"
#include "processing/OpeningFinder.h"
#include "shell/ProgramConfig.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestMainFormMarker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FDir;

private Q_SLOTS:
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDir.path());
        ProgramSettings = TProgramSettings{};
    }

    void openingFoundInTheWindowsOwnPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("marker");
        QTest::newRow("design size") << QSize(408, 246) << true;
        QTest::newRow("smallest") << QSize(100, 50) << true;
        QTest::newRow("wide") << QSize(1301, 377) << true;
        QTest::newRow("marker off") << QSize(408, 246) << false;
    }

    void openingFoundInTheWindowsOwnPicture()
    {
        QFETCH(QSize, size);
        QFETCH(bool, marker);
        TMainForm form;
        form.resize(size);
        QCOMPARE(form.size(), size);
        form.SetOpeningMarker(marker);
        const QImage window = form.grab().toImage();
        QCOMPARE(window.size(), size);

        QImage monitor = OpeningScene::BusyBackground(QSize(1920, 1080));
        const QPoint at(263, 341);
        QPainter(&monitor).drawImage(at, window);
        const auto match = TOpeningFinder::Find(monitor);
        QCOMPARE(match.has_value(), marker);
        if (marker) {
            QCOMPARE(match->Opening, QRectF(TFrameGeometry::HoleRect(QRect(at, size))));
            QCOMPARE(match->Scale, 1.0);
        }
    }
};

QTEST_MAIN(TestMainFormMarker)
#include "test_mainform_marker.moc"

/*
 * Draws small flag pictures on demand and builds the shared language module that owns the
 * localizer, message box, translator and input dialog. TFlagImageList::Flag takes the territory
 * from a culture name and tries the hand-drawn designs in DrawSpecialFlag, then the band table,
 * and otherwise paints a coloured tile. It caches each result by territory and size. TI18nModule
 * creates its members in header order and registers a shared-localizer lookup through the global
 * I18nModule pointer, then loads the catalog beside the executable and selects the culture.
 * OpenProgramHelp falls back to an error box and the web page when the help cannot be opened.
 */
#include "dialogs/I18nModule.h"

#include "dialogs/ProgramHelp.h"
#include "dialogs/ProgramWeb.h"
#include "shell/ProgramConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <cmath>

// The constructors here never assign it; the shared-localizer lookup and the destructor both read
// it, so it must point at a live module or be null.
TI18nModule* I18nModule = nullptr;

const QString AddressNotOpenedText = QStringLiteral("无法打开地址 %s. %s");

namespace {

const QString ProgramHelpMissingText = QStringLiteral("帮助文件丢失! 请下载最新版本并重新安装 Fennick.");

// Each entry is "MessageDlg." plus one of TMessageDlg's fifteen caption property names, e.g.
// "MessageDlg.YesCaption", so every name here must match a Q_PROPERTY declared there.
QStringList ModuleTranslatedPaths()
{
    QStringList paths;
    for (const char* property : {"ErrorCaption", "InformationCaption", "ConfirmationCaption", "YesCaption", "NoCaption",
                                 "OKCaption", "CancelCaption", "HelpCaption", "AbortCaption", "RetryCaption",
                                 "IgnoreCaption", "AllCaption", "NoToAllCaption", "YesToAllCaption", "CloseCaption"})
        paths << QStringLiteral("MessageDlg.") + QLatin1String(property);
    return paths;
}

enum class TBands
{
    Horizontal,
    Vertical
};

// One table row: a territory code as Flag compares it (upper case), the direction of the bands,
// and their colours listed from the left or from the top.
struct TBandFlag
{
    const char* Territory;
    TBands Bands;
    std::initializer_list<QRgb> Colours; // equal bands unless the flag is drawn specially below
};

// Consulted only when DrawSpecialFlag painted nothing; the first row whose code equals the
// territory is drawn and the rest are skipped.
const TBandFlag BandFlags[] = {
    {"FR", TBands::Vertical, {0x0055a4, 0xffffff, 0xef4135}},
    {"IT", TBands::Vertical, {0x009246, 0xffffff, 0xce2b37}},
    {"IE", TBands::Vertical, {0x169b62, 0xffffff, 0xff883e}},
    {"BE", TBands::Vertical, {0x000000, 0xfdda24, 0xef3340}},
    {"MX", TBands::Vertical, {0x006847, 0xffffff, 0xce1126}},
    {"DE", TBands::Horizontal, {0x000000, 0xdd0000, 0xffce00}},
    {"NL", TBands::Horizontal, {0xae1c28, 0xffffff, 0x21468b}},
    {"RU", TBands::Horizontal, {0xffffff, 0x0039a6, 0xd52b1e}},
    {"AT", TBands::Horizontal, {0xed2939, 0xffffff, 0xed2939}},
    {"AR", TBands::Horizontal, {0x74acdf, 0xffffff, 0x74acdf}},
    {"PL", TBands::Horizontal, {0xffffff, 0xdc143c}},
    {"UA", TBands::Horizontal, {0x0057b7, 0xffd700}},
};

// Splits r into colours.size() equal strips in order. For three colours on a 16-pixel-wide
// vertical flag the strips start at x 0, 5.33 and 10.67, each 5.33 wide, and the fractional edges
// are left to antialiasing.
void DrawBands(QPainter& p, const QRectF& r, TBands bands, std::initializer_list<QRgb> colours)
{
    const qreal count = qreal(colours.size());
    qreal index = 0;
    for (const QRgb colour : colours) {
        const QRectF band = bands == TBands::Vertical
                                ? QRectF(r.left() + r.width() * index / count, r.top(), r.width() / count, r.height())
                                : QRectF(r.left(), r.top() + r.height() * index / count, r.width(), r.height() / count);
        p.fillRect(band, QColor(colour));
        ++index;
    }
}

// A five-pointed star as ten vertices 36 degrees apart, alternating between the outer radius and
// 0.382 of it. It starts straight up at -90 degrees on the outer radius; vertex 1 lies at -54
// degrees on the inner radius.
QPainterPath Star(QPointF centre, qreal outer)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? outer * 0.382 : outer;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        i ? path.lineTo(point) : path.moveTo(point);
    }
    path.closeSubpath();
    return path;
}

// South Korea: the red-over-blue circle turned along the diagonal and the four trigrams at the corners,
// their bars across the diagonals (whole or broken in the middle), kept at least a pixel thick.
void DrawKoreanFlag(QPainter& p, const QRectF& r)
{
    const QColor red(0xcd2e3a), blue(0x0047a0);
    const qreal h = r.height(), radius = h / 4;
    p.fillRect(r, Qt::white);
    p.setPen(Qt::NoPen);
    p.save();
    p.translate(r.center());
    // Turns the frame so its x axis runs along the top-left to bottom-right diagonal: atan2(11,
    // 16) is about 34.5 degrees for the default 16x11 size.
    p.rotate(qRadiansToDegrees(std::atan2(r.height(), r.width())));
    p.setBrush(blue);
    p.drawEllipse(QPointF(0, 0), radius, radius);
    p.setBrush(red);
    // Qt angles are sixteenths of a degree, so 0 to 180*16 paints the upper half of the rotated
    // circle red. The two half-size circles then push red into the blue half on one side and blue
    // into the red on the other, giving the S-shaped divide.
    p.drawPie(QRectF(-radius, -radius, 2 * radius, 2 * radius), 0, 180 * 16);
    p.drawEllipse(QPointF(-radius / 2, 0), radius / 2, radius / 2);
    p.setBrush(blue);
    p.drawEllipse(QPointF(radius / 2, 0), radius / 2, radius / 2);
    p.restore();

    struct TTrigram
    {
        int X, Y;
        bool Whole[3]; // from the centre outwards
    };
    // The sign pair of each corner picks which diagonal its bars sit on; a false Whole entry is
    // drawn as a bar broken in the middle.
    const TTrigram trigrams[] = {{-1, -1, {true, true, true}},
                                 {1, -1, {false, true, false}},
                                 {-1, 1, {true, false, true}},
                                 {1, 1, {false, false, false}}};
    // For the default height 11: bar = max(0.46, 1) = 1, gap = max(0.23, 0.6) = 0.6 and length =
    // 2.75, so the three bars start 4.125, 5.725 and 7.325 from the centre.
    const qreal bar = qMax(h / 24, 1.0), gap = qMax(h / 48, 0.6), length = h / 4;
    p.setBrush(Qt::black);
    for (const TTrigram& trigram : trigrams) {
        p.save();
        p.translate(r.center());
        // Rotating to atan2(Y*h, X*w) points the x axis from the centre toward that corner. Bars
        // laid out along x therefore step toward the corner, and because they are long in y they
        // lie across the diagonal.
        p.rotate(qRadiansToDegrees(std::atan2(trigram.Y * r.height(), trigram.X * r.width())));
        for (int i = 0; i < 3; ++i) {
            const qreal x = h * 3 / 8 + i * (bar + gap);
            if (trigram.Whole[i]) {
                p.drawRect(QRectF(x, -length / 2, bar, length));
            } else {
                // Two pieces of 0.45 of the length, from -0.5 to -0.05 and from 0.05 to 0.5, leave
                // a gap of a tenth of the length in the middle.
                p.drawRect(QRectF(x, -length / 2, bar, length * 0.45));
                p.drawRect(QRectF(x, length * 0.05, bar, length * 0.45));
            }
        }
        p.restore();
    }
}

// Brazil: the yellow rhombus on green with the blue globe.
void DrawBrazilianFlag(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor(0x009c3b));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xffdf00));
    const QPointF c = r.center();
    // The rhombus corners sit on the centre lines, 8.5% in from the left and right edges and 12%
    // in from the top and bottom.
    p.drawPolygon(QPolygonF{QPointF(r.left() + r.width() * 0.085, c.y()), QPointF(c.x(), r.top() + r.height() * 0.12),
                            QPointF(r.right() - r.width() * 0.085, c.y()),
                            QPointF(c.x(), r.bottom() - r.height() * 0.12)});
    p.setBrush(QColor(0x002776));
    p.drawEllipse(c, r.height() * 0.25, r.height() * 0.25);
    // The white band across the globe, where the size shows it.
    if (r.height() >= 20) {
        // Clipping to the globe's own ellipse keeps the thick arc inside the disc; the pen is one
        // thirtieth of the height wide.
        QPainterPath globe;
        globe.addEllipse(c, r.height() * 0.25, r.height() * 0.25);
        p.save();
        p.setClipPath(globe);
        p.setPen(QPen(Qt::white, r.height() / 30));
        p.setBrush(Qt::NoBrush);
        const qreal h = r.height();
        // The ellipse is wider than the globe and its top lies just above the globe's centre, so
        // the arc from 30 to 150 degrees crosses the disc as a shallow curve.
        p.drawArc(QRectF(c.x() - h * 0.45, c.y() - h * 0.03, h * 0.9, h * 1.1), 30 * 16, 120 * 16);
        p.restore();
    }
}

// Paints the designs that equal bands cannot express and returns true. Any other territory returns
// false with nothing painted, so Flag moves on to the band table.
bool DrawSpecialFlag(QPainter& p, const QRectF& r, const QString& territory)
{
    if (territory == u"ES") {
        p.fillRect(r, QColor(0xaa151b));
        p.fillRect(QRectF(r.left(), r.top() + r.height() / 4, r.width(), r.height() / 2), QColor(0xf1bf00));
    } else if (territory == u"US") {
        // Thirteen stripes starting with red. Each is half a pixel taller than its share and is
        // overlapped by the next stripe painted over it, so antialiased edges leave no pale seam.
        for (int stripe = 0; stripe < 13; ++stripe)
            p.fillRect(QRectF(r.left(), r.top() + r.height() * stripe / 13, r.width(), r.height() / 13 + 0.5),
                       stripe % 2 ? Qt::white : QColor(0xb22234));
        // The canton covers 40% of the width and the top seven stripes, and is painted last so it
        // lies on top of them.
        p.fillRect(QRectF(r.topLeft(), QSizeF(r.width() * 0.4, r.height() * 7 / 13)), QColor(0x3c3b6e));
    } else if (territory == u"GB") {
        p.fillRect(r, QColor(0x012169));
        // Order matters here: first the wide white diagonals, then the white cross a third of the
        // height wide, then the red cross a fifth wide; each layer covers the one before.
        p.setPen(QPen(Qt::white, r.height() / 5));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.topRight());
        p.fillRect(QRectF(r.left(), r.center().y() - r.height() / 6, r.width(), r.height() / 3), Qt::white);
        p.fillRect(QRectF(r.center().x() - r.height() / 6, r.top(), r.height() / 3, r.height()), Qt::white);
        p.fillRect(QRectF(r.left(), r.center().y() - r.height() / 10, r.width(), r.height() / 5), QColor(0xc8102e));
        p.fillRect(QRectF(r.center().x() - r.height() / 10, r.top(), r.height() / 5, r.height()), QColor(0xc8102e));
    } else if (territory == u"CN") {
        p.fillRect(r, QColor(0xee1c25));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xffff00));
        // A single star centred a sixth across and a quarter down, its outer radius 0.18 of the
        // height.
        p.drawPath(Star(QPointF(r.left() + r.width() / 6, r.top() + r.height() / 4), r.height() * 0.18));
    } else if (territory == u"JP") {
        p.fillRect(r, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xbc002d));
        p.drawEllipse(r.center(), r.height() * 0.3, r.height() * 0.3);
    } else if (territory == u"KR") {
        DrawKoreanFlag(p, r);
    } else if (territory == u"BR") {
        DrawBrazilianFlag(p, r);
    } else if (territory == u"PT") {
        p.fillRect(r, QColor(0xff0000));
        p.fillRect(QRectF(r.topLeft(), QSizeF(r.width() * 0.4, r.height())), QColor(0x006600));
    } else {
        return false;
    }
    return true;
}

} // namespace

TFlagImageList::TFlagImageList(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("FlagImageList"));
}

QPixmap TFlagImageList::Flag(const QString& cultureName, QSize size) const
{
    // The last dash-separated part, upper-cased: "es-ES" gives "ES" and "zh-Hans-CN" gives "CN". A
    // name without a dash gives the whole name, so an empty name gives an empty territory.
    const QString territory = cultureName.section(u'-', -1).toUpper();
    // The key holds the territory and the size, e.g. "ES/16x11", so all cultures of one territory
    // share one cached picture per size.
    const QString key = territory + u'/' + QString::number(size.width()) + u'x' + QString::number(size.height());
    if (const auto cached = FCache.constFind(key); cached != FCache.cend())
        return *cached;

    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    // The hand-drawn designs are tried only for names with a dash. The band loop skips every row
    // once something is drawn, so at most one design is painted.
    bool drawn = cultureName.contains(u'-') && DrawSpecialFlag(p, r, territory);
    for (const TBandFlag& flag : BandFlags) {
        if (drawn || territory != QLatin1String(flag.Territory))
            continue;
        DrawBands(p, r, flag.Bands, flag.Colours);
        drawn = true;
    }
    if (!drawn) {
        // A stand-in: a tile whose colour follows the code, with the code written on it.
        const QColor tile =
            cultureName.contains(u'-') ? QColor::fromHsv(int(qHash(territory) % 360), 110, 200) : QColor(Qt::lightGray);
        p.fillRect(r, tile);
        if (cultureName.contains(u'-')) {
            QFont font = p.font();
            // The text height is 70% of the flag, but at least 6 pixels: 7 for the default height
            // 11.
            font.setPixelSize(qMax(6, int(size.height() * 0.7)));
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(r, Qt::AlignCenter, territory);
        }
    }
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel border at 90/255 opacity. The half-pixel inset puts the line on pixel centres so
    // it fills whole edge pixels.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // Painting is ended before the pixmap is stored, so the cached and returned copies hold the
    // finished picture.
    p.end();
    FCache.insert(key, pixmap);
    return pixmap;
}

// ---------------------------------------------------------------------------------------------------

TI18nModule::TI18nModule(QObject* parent)
    : TI18nModule(QCoreApplication::applicationFilePath(), ProgramSettings.Language, parent)
{
}

// Members are built in their declaration order in the header. The localizer comes before the
// translator that takes it, and the message box comes before the input dialog that keeps a
// reference to it. The input dialog's help callback calls back into this module.
TI18nModule::TI18nModule(const QString& executablePath, const QString& language, QObject* parent)
    : QObject(parent), Localizer(new TLocalizer(this)), FlagImageList(new TFlagImageList(this)),
      MessageDlg(new TMessageDlg(this)),
      Translator(new TTranslator(this, QStringLiteral("I18nModule"), ModuleTranslatedPaths(),
                                 {ProgramHelpMissingText, AddressNotOpenedText}, Localizer)),
      InputDialog(new TInputDialog(
          *MessageDlg, [this] { OpenProgramHelp(); }, this))
{
    setObjectName(QStringLiteral("I18nModule"));
    // Translators made without a localizer bind to the program's module, whichever is set as I18nModule.
    TTranslator::SetSharedLocalizer([]() -> TLocalizer* { return I18nModule ? I18nModule->Localizer : nullptr; });
    FExecutablePath = executablePath;
    Localizer->setObjectName(QStringLiteral("Localizer"));
    // The catalog is loaded last, once the localizer and the translator exist.
    DataModuleCreate(executablePath, language);
}

TI18nModule::~TI18nModule()
{
    // The global is cleared only when it still points here, so destroying another module leaves
    // the active one in place. This keeps the shared lookup from reaching this module after
    // deletion.
    if (I18nModule == this)
        I18nModule = nullptr;
}

// Example: "/opt/tool/viewer.bin" gives "/opt/tool/I18n/viewer.i18n". completeBaseName drops only
// the last suffix, so "a.b.exe" gives "a.b.i18n".
QString TI18nModule::CatalogPathFor(const QString& executablePath)
{
    const QFileInfo executable(executablePath);
    return executable.absoluteDir().filePath(QStringLiteral("I18n/") + executable.completeBaseName() +
                                             QStringLiteral(".i18n"));
}

void TI18nModule::DataModuleCreate(const QString& executablePath, const QString& language)
{
    // A missing catalog is normal (built-in texts). A broken one is the translator's slip: the program
    // still starts, with whatever the file held that could be read, and says why on stderr.
    if (!Localizer->LoadCatalog(CatalogPathFor(executablePath)))
        qWarning("%s", qUtf8Printable(Localizer->CatalogError()));
    // After the catalog, so the culture named by the setting wins; an unknown name leaves none active.
    Localizer->SetCulture(language);
}

void TI18nModule::OpenProgramHelp()
{
    if (TProgramHelp::Open(FExecutablePath))
        return;
    // The box is modal unless a dialog hook answers it, so the web page is normally opened only
    // after the user closes the error.
    MessageDlg->ShowError(Translator->GetText(ProgramHelpMissingText));
    // OpenWeb reports its own failure.
    TProgramWeb::OpenWeb();
}

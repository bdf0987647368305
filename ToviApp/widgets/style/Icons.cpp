/*
 * Resolves symbol names through a fixed table to SVG resource paths, renders them with cached
 * QSvgRenderers and tints the result by painting the tint in SourceIn mode over the rendered
 * alpha. pixmap() caches tinted pixmaps by symbol, size, colour and device pixel ratio; paint()
 * takes the largest square that fits the rect and the painter device's ratio. Unknown names fall
 * back to one placeholder file and are warned about once per name. Every cache is a function-local
 * static without locking.
 */
#include "widgets/style/Icons.hpp"

#include "core/base/ToviLog.hpp"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QtGlobal>

#include <memory>

// Resources of a static library are registered only when their initialiser is referenced.
static void initIconResources() { Q_INIT_RESOURCE(Icons); }

namespace tovi::app {
namespace {

// One table entry: a symbol name and a resource file name without directory or extension.
struct Mapping {
    const char* symbol;
    const char* file;
};

// Symbol name -> bundled file. Where no icon of the same shape exists, one of the same meaning.
constexpr Mapping kMappings[] = {
    {"checkmark.circle.fill", "check-circle-fill"},
    {"circle.dotted", "dash-circle-dotted"},
    {"exclamationmark.circle.fill", "exclamation-circle-fill"},
    {"exclamationmark.triangle.fill", "exclamation-triangle-fill"},
    {"xmark.circle.fill", "x-circle-fill"},
    {"arrow.down.circle.fill", "arrow-down-circle-fill"},
    {"checkmark", "check-lg"},
    {"circle", "circle"},
    {"magnifyingglass", "search"},
    {"clock.arrow.circlepath", "clock-history"},
    {"chart.bar", "bar-chart"},
    {"square.grid.2x2", "grid"},
    {"note.text", "journal-text"},
    {"shippingbox", "box-seam"},
    {"iphone", "phone"},
    {"candybarphone", "phone-flip"},
    {"square.and.pencil", "pencil-square"},
    {"gearshape", "gear"},
    {"folder", "folder"},
    {"cpu", "cpu"},
    {"trash", "trash"},
    {"arrow.up.right.square", "box-arrow-up-right"},
    {"doc.on.doc", "copy"},
    {"doc", "file-earmark"},
    {"photo", "image"},
    {"safari", "globe"},
    {"plusminus", "plus-slash-minus"},
    {"hammer", "hammer"},
    {"chevron.down", "chevron-down"},
    {"chevron.left", "chevron-left"},
    {"ellipsis", "three-dots"},
    {"arrow.clockwise", "arrow-clockwise"},
    {"line.3.horizontal.decrease.circle", "filter-circle"},
    {"antenna.radiowaves.left.and.right", "broadcast"},
    {"wrench.and.screwdriver", "tools"},
    {"t.square.fill", "type"},
};

// Drawn for any symbol missing from kMappings.
constexpr const char* kUnknownFile = "question-square";

// Example: "gear" becomes ":/tovi/icons/gear.svg".
QString pathOfFile(const char* file) { return QStringLiteral(":/tovi/icons/%1.svg").arg(QLatin1String(file)); }

QSvgRenderer* renderer(const QString& path)
{
    // Runs the resource initialiser once, before the first renderer loads a path.
    static const bool registered = (initIconResources(), true);
    Q_UNUSED(registered);
    // One renderer per path for the life of the process; entries are never removed.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(path);
    if (it == renderers.end())
        it = renderers.insert(path, std::make_shared<QSvgRenderer>(path));
    return it->get();
}

QString pathOrFallback(const QString& symbol)
{
    const QString path = Icons::resourcePath(symbol);
    if (!path.isEmpty())
        return path;
    // Remembers each unknown symbol so it is warned about only once.
    static QSet<QString> reported;
    if (!reported.contains(symbol)) {
        reported.insert(symbol);
        ToviLog::warn(QStringLiteral("tovi.design"), QStringLiteral("no icon for symbol \"%1\"").arg(symbol));
    }
    return pathOfFile(kUnknownFile);
}

} // namespace

const QStringList& Icons::symbolNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Mapping& m : kMappings)
            list << QLatin1String(m.symbol);
        return list;
    }();
    return names;
}

QString Icons::resourcePath(const QString& symbol)
{
    // Linear search with exact, case-sensitive matching of the name.
    for (const Mapping& m : kMappings) {
        if (symbol == QLatin1String(m.symbol))
            return pathOfFile(m.file);
    }
    return QString();
}

QPixmap Icons::pixmap(const QString& symbol, double size, const QColor& tint, double devicePixelRatio)
{
    // Rows draw the same few symbols over and over: keep the tinted pixmaps.
    static QHash<QString, QPixmap> cache;
    // The key holds the full rgba, so tints differing only in alpha get separate entries; white at
    // size 15 and ratio 2 gives "gear|15|4294967295|2".
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(symbol).arg(size).arg(tint.rgba()).arg(devicePixelRatio);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Past 512 entries the whole cache is emptied rather than one entry evicted.
    if (cache.size() > 512)
        cache.clear();
    // Side in physical pixels, at least 1: size 15 at ratio 2 gives 30; size 0.2 at ratio 1 rounds
    // to 0 and is raised to 1.
    const int side = qMax(1, qRound(size * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer* svg = renderer(pathOrFallback(symbol));
        QSizeF natural = svg->defaultSize();
        // A renderer reporting no default size is treated as square.
        if (natural.isEmpty())
            natural = QSizeF(side, side);
        // Keeps the SVG's proportions: a 16 by 8 drawing in a 30 square renders 30 by 15, offset
        // 7.5 from the top.
        const QSizeF fitted = natural.scaled(QSizeF(side, side), Qt::KeepAspectRatio);
        svg->render(&p, QRectF(QPointF((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted));
        // SourceIn keeps the rendered alpha and replaces every colour with the tint, so the icon
        // comes out in one colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    // The ratio makes a 30 px image draw as 15 logical pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return result;
}

void Icons::paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& tint)
{
    const double side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    // A painter without a device uses ratio 1.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = pixmap(symbol, side, tint, dpr);
    // Centres the square on the rect: a 40 by 20 rect at the origin gives side 20 and a top-left
    // of (10, 0).
    const QPointF topLeft(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.drawPixmap(topLeft, icon);
}

} // namespace tovi::app

/*
 * Encodes text as a QR code and keeps the scaled image in a process-wide map keyed by text and
 * size. image() looks the key up under the map's mutex and renders outside the lock on a miss. It
 * then stores the result, emptying the whole map first once it holds 32 images. Two threads that
 * miss the same key may both render it; the second emplace finds the key present and keeps the
 * first image.
 */
#include "core/pairing/QRCode.hpp"

#include <qrencode.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace tovi::app::QRCode {

namespace {

constexpr int kQuietZone = 4;
constexpr std::size_t kCacheLimit = 32;

struct Cache {
    std::mutex mutex;
    std::map<std::pair<QString, int>, QImage> images;
};

Cache& cache()
{
    // Never deleted, so no destructor runs at exit and a late call still finds a live mutex and
    // map.
    static Cache* c = new Cache; // used until exit
    return *c;
}

QImage render(const QString& text, int size)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_H),
        &QRcode_free);
    if (!code)
        return {};
    // The symbol's width plus 4 blank modules on each side, e.g. a 21-module symbol becomes a
    // 29-pixel square before scaling.
    const int modules = code->width + 2 * kQuietZone;
    QImage symbol(modules, modules, QImage::Format_Grayscale8);
    symbol.fill(255);
    for (int y = 0; y < code->width; ++y) {
        uchar* line = symbol.scanLine(y + kQuietZone);
        for (int x = 0; x < code->width; ++x) {
            // libqrencode marks a dark module in the lowest bit of each byte; the other bits carry
            // other flags.
            if (code->data[y * code->width + x] & 1)
                line[x + kQuietZone] = 0;
        }
    }
    // Nearest-neighbour keeps every pixel pure black or white; when size is not a multiple of the
    // module count, modules differ by a pixel.
    return symbol.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

QImage image(const QString& text, int size)
{
    if (size <= 0)
        return {};
    auto& c = cache();
    const auto key = std::make_pair(text, size);
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.images.find(key); it != c.images.end())
            return it->second;
    }
    QImage rendered = render(text, size);
    if (rendered.isNull())
        return rendered;
    std::lock_guard lock(c.mutex);
    if (c.images.size() >= kCacheLimit)
        c.images.clear();
    c.images.emplace(key, rendered);
    return rendered;
}

} // namespace tovi::app::QRCode

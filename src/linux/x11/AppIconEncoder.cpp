/*
 * Resamples an icon to a fixed square and writes it as a PNG in memory. The png64 method validates
 * the image, lets scaled resample it, reorders the pixels to RGBA bytes and feeds them row by row
 * to libpng, which hands its output to writeToBytes. Scaling works from one weight table per axis,
 * and a pixel's weight is the product of its row and column weights.
 */
#include "linux/x11/AppIconEncoder.hpp"

#include <algorithm>
#include <cmath>
#include <png.h>

namespace norvale {
namespace {

// One source coordinate and its share; the shares for one destination coordinate add up to 1.
struct Tap {
    int index;
    double weight;
};

// For each destination coordinate, the source coordinates it draws from and their weights.
std::vector<std::vector<Tap>> taps(int from, int to) {
    std::vector<std::vector<Tap>> table(static_cast<size_t>(to));
    double scale = double(from) / to;
    for (int d = 0; d < to; ++d) {
        auto& row = table[size_t(d)];
        if (from >= to) {
            // Shrinking weighs each source by how much of the destination's span it covers. From 5
            // to 2 the scale is 2.5, so destination 0 takes sources 0 and 1 at 0.4 each and source
            // 2 at 0.2.
            double start = d * scale, end = (d + 1) * scale;
            for (int s = int(std::floor(start)); s < int(std::ceil(end)) && s < from; ++s) {
                double cover = std::min(end, s + 1.0) - std::max(start, double(s));
                if (cover > 0) row.push_back({s, cover / scale});
            }
        } else {
            // Growing interpolates between pixel centres, clamped so that the edges repeat the
            // outer pixel. From 2 to 4, destination 1 has centre 0.25 and takes 0.75 of source 0
            // and 0.25 of source 1.
            double centre = std::clamp((d + 0.5) * scale - 0.5, 0.0, double(from - 1));
            int left = int(std::floor(centre));
            double fraction = centre - left;
            row.push_back({left, 1 - fraction});
            if (fraction > 0 && left + 1 < from) row.push_back({left + 1, fraction});
        }
    }
    return table;
}

void writeToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

// Expects positive sizes and a pixel count that matches them; png64 checks the source before
// calling.
ArgbImage AppIconEncoder::scaled(const ArgbImage& image, int width, int height) {
    auto across = taps(image.width, width);
    auto down = taps(image.height, height);
    ArgbImage out{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (const auto& ty : down[size_t(y)]) {
                for (const auto& tx : across[size_t(x)]) {
                    uint32_t p = image.pixels[size_t(ty.index) * size_t(image.width) + size_t(tx.index)];
                    double w = ty.weight * tx.weight;
                    double alpha = (p >> 24) / 255.0;
                    a += w * alpha;
                    r += w * alpha * ((p >> 16) & 0xff);
                    g += w * alpha * ((p >> 8) & 0xff);
                    b += w * alpha * (p & 0xff);
                }
            }
            // Dividing by the summed alpha undoes the premultiplication, and a fully transparent
            // result becomes black instead of dividing by zero. Half opaque red and half
            // transparent gives a = 0.5 and r = 127.5, hence red 255 with alpha 128.
            auto channel = [&](double premultiplied) {
                return uint32_t(std::clamp(std::lround(a > 0 ? premultiplied / a : 0), 0L, 255L));
            };
            uint32_t alpha = uint32_t(std::clamp(std::lround(a * 255), 0L, 255L));
            out.pixels[size_t(y) * size_t(width) + size_t(x)] =
                alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
        }
    }
    return out;
}

std::optional<Bytes> AppIconEncoder::png64(const ArgbImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        return std::nullopt;
    ArgbImage icon = scaled(image, size, size);
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (size_t i = 0; i < icon.pixels.size(); ++i) {
        uint32_t p = icon.pixels[i];
        rgba[i * 4] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng reports errors by jumping back here, where the structs are freed. The vectors are
    // constructed before this point, so a jump does not skip their destructors.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, writeToBytes, nullptr);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + size_t(y) * size * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace norvale

#pragma once
// The modules of one QR symbol, without any quiet zone, from libqrencode. The views draw the code
// themselves from these modules; no bitmap of the encoder is ever shown.
//
// Plain values and pure functions: any thread. The views call them on the main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct QRMatrix {
    int size = 0;                // modules per side
    std::vector<bool> modules;   // size × size, row-major from the top row, true = dark

    bool dark(int row, int column) const { return modules[size_t(row) * size_t(size) + size_t(column)]; }
    // 1 for 21 modules, 40 for 177.
    int version() const { return (size - 17) / 4; }

    // The symbol for the UTF-8 bytes of `text` in 8-bit mode at error-correction level `correction`
    // ("L", "M", "Q" or "H"), the smallest that holds it from `minimumVersion` up. Absent for an
    // empty text, an unknown level, or a text too long for any symbol at that level.
    static std::optional<QRMatrix> make(std::string_view text, std::string_view correction, int minimumVersion = 0);

    bool operator==(const QRMatrix&) const = default;
};

}  // namespace norvale

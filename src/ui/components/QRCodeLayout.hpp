#pragma once
// Where a QR code's pieces go in a view of a given size: the square card, the module size that
// leaves a quiet zone of two modules on every side, the hole in the middle that the application
// glyph sits in, and which modules are drawn one by one (the three finder patterns are drawn as
// rings instead).
//
// A plain value computed by a pure function: any thread. Lengths are in device-independent pixels.
namespace norvale {

struct QRCodeLayout {
    int size = 0;          // modules per side of the symbol
    int logoModules = 0;   // the glyph's cell, odd; 0 without a logo
    int holeFirst = 0;     // first and last row (and column) of the hole, one module wider
    int holeLast = -1;     //   than the glyph's cell on every side; empty without a logo
    double side = 0;       // the square card
    double cardX = 0;      // its top-left corner, centred in the view
    double cardY = 0;
    double module = 0;     // one module's side

    static constexpr int quietModules = 2;
    static constexpr int finderModules = 7;

    static QRCodeLayout make(int size, bool showsLogo, double width, double height);

    double cardRadius() const { return 2.4 * module; }
    double glyphSize() const { return 0.92 * logoModules * module; }
    bool inHole(int row, int column) const {
        return row >= holeFirst && row <= holeLast && column >= holeFirst && column <= holeLast;
    }
    bool inFinder(int row, int column) const;
    // Whether a dark module at (row, column) is drawn on its own.
    bool drawsModule(int row, int column) const { return !inFinder(row, column) && !inHole(row, column); }
};

}  // namespace norvale

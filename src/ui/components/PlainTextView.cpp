/*
 * Turns QTextEdit into a read-only plain text block that reports its own size to layouts. Width
 * and height are measured on throwaway clones of the document, while the text colour is resolved
 * at each paint. A new text goes through setText, which also tells the layout that the size may
 * have changed.
 */
#include "ui/components/PlainTextView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/components/ThemedScrollBar.hpp"

namespace norvale {

namespace {
// The widest a text asks to be before it wraps, when its container leaves the choice to it.
constexpr int kPreferredWidth = 360;
}  // namespace

PlainTextView::PlainTextView(const QFont& font, ThemedColor color, QWidget* parent)
    : QTextEdit(parent), color_(color) {
    setFont(font);
    document()->setDefaultFont(font);
    // Without a margin the measured document height is that of the text lines alone, which
    // heightForWidth returns unpadded.
    document()->setDocumentMargin(0);
    setAcceptRichText(false);
    setReadOnly(true);
    // Selecting only: a text from outside never offers a link to follow.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new ThemedScrollBar);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PlainTextView::setText(const QString& text) {
    // Setting the same text again would reset the reader's selection and scroll position, so it is
    // skipped.
    if (text == toPlainText()) return;
    setPlainText(text);
    updateGeometry();
}

int PlainTextView::heightForWidth(int width) const {
    // Measured on a copy, so the shown document keeps the layout of its own width.
    std::unique_ptr<QTextDocument> measured(document()->clone());
    // A negative text width means no wrapping to QTextDocument, so the width is held at 1 or more.
    measured->setTextWidth(std::max(1, width));
    return int(std::ceil(measured->size().height()));
}

QSize PlainTextView::sizeHint() const {
    std::unique_ptr<QTextDocument> measured(document()->clone());
    // With -1 nothing wraps and idealWidth is that of the longest line. A natural width of 700 is
    // cut to 360 and the height is taken for the wrapped text; 120.3 becomes 121; an empty text
    // still asks for at least 1.
    measured->setTextWidth(-1);
    const int natural = int(std::ceil(measured->idealWidth()));
    const int width = std::clamp(natural, 1, kPreferredWidth);
    return {width, heightForWidth(width)};
}

QSize PlainTextView::minimumSizeHint() const { return {1, int(std::ceil(QFontMetricsF(font()).height()))}; }

void PlainTextView::paintEvent(QPaintEvent* event) {
    const QColor colour = color_.resolve();
    // Setting a palette schedules another repaint, so it is done only when the colour differs;
    // otherwise each paint would trigger the next.
    if (palette().color(QPalette::Text) != colour) {
        QPalette p = palette();
        p.setColor(QPalette::Text, colour);
        p.setColor(QPalette::Highlight, Theme::signal());
        p.setColor(QPalette::HighlightedText, Qt::white);
        setPalette(p);
    }
    QTextEdit::paintEvent(event);
}

}  // namespace norvale

// The two-line titles of the learning lists: every line shows whole (descenders, "____" blanks)
// and the text as given (ideographic spaces kept), compared with the same text laid out by Qt with
// room to spare.

#include "education/clamped_label.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>
#include <cmath>

using vantrel::education::ClampedLabel;

namespace {

// The boxes of the ink of an image, one per band of rows with ink (one per line of text).
QList<QRect> inkLines(const QImage& image) {
    QList<QRect> lines;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        QRect row;
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                row |= QRect(x, y, 1, 1);
        if (row.isNull()) {
            inLine = false;
            continue;
        }
        if (inLine)
            lines.last() |= row;
        else
            lines << row;
        inLine = true;
    }
    return lines;
}

QString sizes(const QList<QRect>& lines) {
    QStringList out;
    for (const QRect& r : lines)
        out << QStringLiteral("%1x%2").arg(r.width()).arg(r.height());
    return out.join(QLatin1Char(' '));
}

// The text wrapped at `width` by Qt, each line as tall as it needs, drawn with a margin all round.
QImage reference(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    QImage image(width + 40, int(std::ceil(y)) + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    layout.draw(&p, QPointF(20, 20));
    return image;
}

QImage rendered(ClampedLabel& label, int width) {
    label.resize(width, label.heightForWidth(width));
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    label.render(&p);
    return image;
}

// The title font of the lists: the client's families, or a Latin family first with the Chinese
// drawn by a fallback font of other metrics (as where the client's families are missing).
QFont titleFont(bool latinFirst) {
    QFont font = QApplication::font();
    font.setFamilies(latinFirst ? QStringList{QStringLiteral("DejaVu Sans")}
                                : vantrel::ui::theme::font::families());
    font.setPixelSize(13);
    return font;
}

} // namespace

class TstClampedLabel : public QObject {
    Q_OBJECT
private slots:
    // Titles of the wrong-answer book, the bank, the review queue (two lines) and of the recent
    // and history rows (one line): each line as Qt draws it with room to spare.
    void linesShowWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("latinFirst");
        const QString mass = QStringLiteral("一个质量为 2 kg 的物体静止在水平面上");
        const QString blank = QStringLiteral("填空：光在真空中的传播速度约为 ____ m/s");
        const QString choice = QStringLiteral("下列说法正确的是（　　）");
        const QString wrapped =
            QStringLiteral("单选：已知函数 y = g(x) 的图像经过点 (2, 4)，则 g(2) 的值为 ____，"
                           "下列选项中正确的是（　　）");
        for (const bool latinFirst : {false, true}) {
            const char* fonts = latinFirst ? "Latin font first" : "client fonts";
            const auto row = [&](const char* name, const QString& text, int lines, int width) {
                QTest::addRow("%s, %s", name, fonts) << text << lines << width << latinFirst;
            };
            row("a descender beside Chinese, two lines", mass, 2, 600);
            row("a descender beside Chinese, one line", mass, 1, 600);
            row("blanks to fill, two lines", blank, 2, 600);
            row("blanks to fill, one line", blank, 1, 600);
            row("ideographic spaces, two lines", choice, 2, 600);
            row("ideographic spaces, one line", choice, 1, 600);
            row("wrapped onto the second line", wrapped, 2, 300);
        }
    }
    void linesShowWhole() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, width);
        QFETCH(bool, latinFirst);
        ClampedLabel label(text, lines);
        label.setFont(titleFont(latinFirst));
        QCOMPARE(label.text(), text);

        const QList<QRect> expected = inkLines(reference(text, titleFont(latinFirst), width));
        const QList<QRect> shown = inkLines(rendered(label, width));
        QVERIFY(!expected.isEmpty());
        const QString seen = QStringLiteral("shown %1, expected %2").arg(sizes(shown), sizes(expected));
        QVERIFY2(shown.size() == expected.size(), qPrintable(seen));
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(qAbs(shown[i].width() - expected[i].width()) <= 1, qPrintable(seen));
            QVERIFY2(shown[i].height() == expected[i].height(), qPrintable(seen));
        }
    }

    // A text longer than its lines ends in an ellipsis on the last line, within the label.
    void theLastLineIsCut() {
        const QString text = QStringLiteral("阅读下面的材料，完成填空：____、____、____。").repeated(6);
        ClampedLabel label(text, 2);
        label.setFont(titleFont(false));
        const int width = 240;
        const QList<QRect> shown = inkLines(rendered(label, width));
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.last().right() < width);
        QCOMPARE(label.text(), text);
    }
};

QTEST_MAIN(TstClampedLabel)
#include "tst_clamped_label.moc"

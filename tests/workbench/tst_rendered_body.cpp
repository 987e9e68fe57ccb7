// Rendered message bodies: the markdown style, empty texts, images and what a document may load,
// the fallback to plain text, selection, image taps and the timeline's cache.
#include "image_fixture.h"
#include "ui/theme.h"
#include "workbench/image_viewer.h"
#include "workbench/message_body.h"
#include "workbench/rendered_body.h"
#include "workbench/safe_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QVBoxLayout>

using namespace vantrel;
using namespace vantrel::workbench;
using Kind = RenderedBody::Kind;
namespace color = ui::theme::color;

namespace {

// The character format at the first occurrence of `text`.
QTextCharFormat formatOf(QTextDocument* doc, const QString& text) {
    // Finds the first match, then reads the format one character past its start, because a
    // cursor's charFormat describes the character before its position. With no match it returns a
    // default format, which callers reject through isValid().
    QTextCursor found = doc->find(text);
    if (found.isNull())
        return {};
    QTextCursor at(doc);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// Converts a point size to pixels with the primary screen's logical vertical DPI (px = pt × dpi /
// 72). At 96 dpi, 12.75 pt gives 17 px.
qreal pixels(const QTextCharFormat& format) {
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return format.fontPointSize() * dpi / 72.0;
}

// One row is added to the height because int() truncates: a height of 116.4 gives 117 rows, so the
// bottom of the last line is not cut off. The white fill means that any red pixel found later was
// painted by the body.
QImage render(RenderedBody& body, qreal width = 600) {
    const QSizeF size = body.sizeFor(width);
    QImage image(QSize(int(width), int(size.height()) + 1), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    body.paint(&painter, QPointF(0, 0), width);
    return image;
}

// Compares colours exactly, so antialiased edge pixels in other shades are not counted.
int countPixels(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

// Pure red is used as the fill of every test picture, so a red pixel in a render can only come
// from an image.
const QColor kRed(255, 0, 0);

} // namespace

class TstRenderedBody : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function. It clears the probe so a throwing probe cannot affect the
    // next test, and it deletes any top-level widgets that were left open.
    void cleanup() {
        detail::renderProbe = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
    }

    // Each row names a text that occurs once in styleTable's markdown, together with the format
    // expected at it. A px or weight of zero, or an invalid colour, skips that check.
    void styleTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("px");     // 0: not looked at
        QTest::addColumn<int>("weight");   // 0: not looked at
        QTest::addColumn<QColor>("color"); // invalid: not looked at
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("mono");
        const QColor none;
        QTest::newRow("heading 1") << "标题一" << 17.0 << 700 << color::textTitle << none << false << false
                                   << false;
        QTest::newRow("heading 2") << "标题二" << 15.5 << 700 << none << none << false << false << false;
        QTest::newRow("heading 3") << "标题三" << 14.5 << 600 << none << none << false << false << false;
        QTest::newRow("heading 5") << "标题五" << 13.5 << 600 << none << none << false << false << false;
        QTest::newRow("inline code") << "行内代码" << 12.5 << 0 << color::codeText << color::codeBackground
                                     << false << false << true;
        QTest::newRow("code block") << "int a" << 12.5 << 0 << color::textTitle << none << false << false
                                    << true;
        QTest::newRow("link") << "链接" << 0.0 << 0 << color::textLink << none << false << true << false;
        QTest::newRow("block quote") << "引用" << 0.0 << 0 << color::textSecondary << none << true << false
                                     << false;
        QTest::newRow("strong") << "粗体" << 0.0 << 700 << none << none << false << false << false;
        QTest::newRow("emphasis") << "斜体" << 0.0 << 0 << none << none << true << false << false;
        QTest::newRow("table header")
            << "表头" << 0.0 << 600 << color::textAccent << none << false << false << false;
    }
    void styleTable() {
        QFETCH(QString, text);
        QFETCH(qreal, px);
        QFETCH(int, weight);
        QFETCH(QColor, color);
        QFETCH(QColor, background);
        QFETCH(bool, italic);
        QFETCH(bool, underline);
        QFETCH(bool, mono);
        // Each sample string appears only once in this markdown, so formatOf lands inside the
        // intended element. "int a" is inside the fenced block, and "表头" is in the table's header
        // row.
        const QString markdown = QStringLiteral(
            "# 标题一\n\n## 标题二\n\n### 标题三\n\n##### 标题五\n\n正文 `行内代码` [链接](https://a.cn) "
            "**粗体** *斜体*\n\n"
            "> 引用\n\n```\nint a = 1;\n```\n\n| 表头 | 列 |\n|---|---|\n| 单元 | 格 |\n\n- 列表项\n");
        auto body = RenderedBody::create(Kind::Markdown, markdown);
        const QTextCharFormat format = formatOf(body->document(), text);
        QVERIFY2(format.isValid(), qPrintable(text));
        // The 0.05 px tolerance absorbs rounding in the conversion from points to pixels.
        if (px > 0)
            QVERIFY2(qAbs(pixels(format) - px) < 0.05, qPrintable(QString::number(pixels(format))));
        if (weight > 0)
            QCOMPARE(format.fontWeight(), weight);
        if (color.isValid())
            QCOMPARE(format.foreground().color(), color);
        if (background.isValid())
            QCOMPARE(format.background().color(), background);
        QCOMPARE(format.fontItalic(), italic);
        QCOMPARE(format.fontUnderline(), underline);
        // Checks for "monospace" in the requested family list, not in the font that is actually
        // resolved.
        QCOMPARE(format.fontFamilies().toStringList().contains(QStringLiteral("monospace")), mono);
    }

    void blocksIndentsAndDecorations() {
        auto body = RenderedBody::create(Kind::Markdown,
                                         QStringLiteral("- 一\n  - 二\n\n> 引用的话\n\n```\ncode\n```"));
        QTextDocument* doc = body->document();
        QTextBlock item = doc->find(QStringLiteral("一")).block();
        QTextBlock nested = doc->find(QStringLiteral("二")).block();
        QVERIFY(item.textList() && nested.textList());
        // The nested item's indent is twice the outer item's indent, 44 px against 22 px.
        QCOMPARE(item.textList()->format().indent() * doc->indentWidth(), 22.0);
        QCOMPARE(nested.textList()->format().indent() * doc->indentWidth(), 44.0);
        QCOMPARE(item.blockFormat().bottomMargin(), 6.0);

        // The quote's bar down the left edge and the code's box are painted.
        const QImage image = render(*body);
        const QRectF quote =
            doc->documentLayout()->blockBoundingRect(doc->find(QStringLiteral("引用")).block());
        // The pixel at x = 1, halfway down the quote, must be the bar's colour. The pixel at x = 4
        // inside the code block must be the box fill.
        QCOMPARE(image.pixelColor(1, int(quote.center().y())), color::quoteBar);
        const QRectF code =
            doc->documentLayout()->blockBoundingRect(doc->find(QStringLiteral("code")).block());
        QCOMPARE(image.pixelColor(4, int(code.center().y())), color::codeBackground);
    }

    void emptyTexts() {
        SafeMarkdown empty{QString()};
        // A null text does not give an empty document; it shows an ellipsis.
        QCOMPARE(empty.body()->document()->toPlainText(), QStringLiteral("…"));

        // Each text holds only attachments or whitespace. MessageBody then reports itself empty,
        // with a zero size hint and zero height for any width.
        for (const QString& text :
             {QStringLiteral("<file name=\"a.txt\" type=\"text/plain\">x</file>"),
              QStringLiteral("  <file name=\"a.png\" type=\"image/png\">AAAA</file>\n  "),
              QStringLiteral(" \n ")}) {
            MessageBody body(text);
            QVERIFY(body.isEmpty());
            QCOMPARE(body.sizeHint(), QSize(0, 0));
            QCOMPARE(body.heightForWidth(400), 0);
        }
        MessageBody text(QStringLiteral("  你好  "));
        QVERIFY(!text.isEmpty());
        // Spaces around the text are trimmed before display.
        QCOMPARE(text.body()->document()->toPlainText(), QStringLiteral("你好"));
    }

    // Markdown of a shape the toolkit needs long to read or lay out is shown as plain text,
    // exactly as written (within the shown length); a run without a place to break wraps anywhere.
    void hostileMarkdownIsPlain_data() {
        QTest::addColumn<QString>("text");
        QString table = QStringLiteral("| 区域 | 销售额 |\n|---|---|\n");
        // Rows are appended until the text has at least 48,000 characters.
        while (table.size() < 48000)
            table += QStringLiteral("| 华东 | 520 |\n");
        QTest::newRow("4,800 table rows") << table;
        // 50 header cells, a separator, and 50 rows of 50 cells give 2,500 cells.
        QString wide = QStringLiteral("|") + QStringLiteral(" h |").repeated(50) + QStringLiteral("\n|") +
                       QStringLiteral("---|").repeated(50) + QStringLiteral("\n");
        wide +=
            (QStringLiteral("|") + QStringLiteral(" a |").repeated(50) + QStringLiteral("\n")).repeated(50);
        QTest::newRow("2,500 table cells") << wide;
        // 8,000 backticks separated by spaces pair up into 4,000 code spans. trimmed() drops only
        // the final space.
        QTest::newRow("4,000 code spans in a paragraph") << QStringLiteral("` ").repeated(8000).trimmed();
        QTest::newRow("2,000 emphases in a paragraph") << QStringLiteral("_a_ ").repeated(2000).trimmed();
        QTest::newRow("1,000 autolinks in a paragraph")
            << QStringLiteral("https://a.cn ").repeated(1000).trimmed();
        // 5,000 list markers on one line, each nested inside the previous one.
        QTest::newRow("5,000 nested lists") << QStringLiteral("- ").repeated(5000) + QStringLiteral("a");
        // This is the only row with no space. It is the one row where WrapAnywhere is expected.
        QTest::newRow("a 60,000-character word") << QString(60000, QLatin1Char('x'));
    }
    void hostileMarkdownIsPlain() {
        QFETCH(QString, text);
        const auto body = RenderedBody::create(Kind::Message, text);
        QVERIFY(body->isPlainForSize());
        // A table would add a child frame to the root frame, so an empty child list shows that no
        // table was built.
        QVERIFY(body->document()->rootFrame()->childFrames().isEmpty()); // no table
        // The plain text equals the trimmed input, so markup such as "|", "`" and "_" stays
        // visible.
        QCOMPARE(body->document()->toPlainText(), text.trimmed());
        QVERIFY(body->sizeFor(600).height() > 0);
        // Every other row contains a space, so it wraps at word boundaries.
        const bool unbroken = !text.contains(QLatin1Char(' '));
        QCOMPARE(body->document()->defaultTextOption().wrapMode() == QTextOption::WrapAnywhere, unbroken);
    }

    // Long replies of the usual shapes stay markdown.
    void ordinaryMarkdownStaysMarkdown_data() {
        QTest::addColumn<QString>("text");
        // The separator row gives the columns right and centre alignment, so alignment syntax is
        // also parsed.
        QString table = QStringLiteral("| 区域 | 销售额 | 同比 |\n|---|---:|:---:|\n");
        for (int i = 0; i < 30; ++i)
            table += QStringLiteral("| 华东 %1 | **520** | +22% |\n").arg(i);
        QTest::newRow("a table of 30 rows") << table;
        QString list;
        for (int i = 0; i < 150; ++i)
            list += QStringLiteral("- 第 %1 项：**要点** 与 `代码`\n").arg(i);
        QTest::newRow("a list of 150 items") << list;
        QString report;
        // Blocks of a heading, a paragraph and a long sentence are appended until the text has at
        // least 15,000 characters.
        while (report.size() < 15000)
            report += QStringLiteral(
                          "## 小结\n\n本季度销售额 **1,280 万元**，同比增长 *12.5%*，其中 `华东区` 贡献最大，"
                          "详见 [报表](https://example.cn/r)。") +
                      QStringLiteral("各区域的明细与计算方法如下，供参考。").repeated(20) +
                      QStringLiteral("\n\n");
        QTest::newRow("15,000 characters of paragraphs") << report;
        QString code = QStringLiteral("```cpp\n");
        for (int i = 0; i < 300; ++i)
            code += QStringLiteral("auto* p_%1 = &a[i] * b_[j]; // `x` **y**\n").arg(i);
        QTest::newRow("a code block of 300 lines") << code + QStringLiteral("```");
    }
    void ordinaryMarkdownStaysMarkdown() {
        QFETCH(QString, text);
        const auto body = RenderedBody::create(Kind::Message, text);
        QVERIFY(!body->isPlainForSize());
        // Parsing removes markers such as "##", "**" and the fences, so the displayed text differs
        // from the input.
        QVERIFY(body->document()->toPlainText() != text.trimmed());
    }

    void imagesAreFittedAndLimited_data() {
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("small stays") << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("wide is limited to 320") << QSize(800, 400) << QSize(320, 160);
        // Images are scaled to fit within 320 px of width and 300 px of height, keeping their
        // shape. 800×400 is scaled by 320/800 to 320×160. 300×900 is scaled by 300/900 to 100×300.
        QTest::newRow("tall is limited to 300") << QSize(300, 900) << QSize(100, 300);
    }
    void imagesAreFittedAndLimited() {
        QFETCH(QSize, natural);
        QFETCH(QSize, drawn);
        // Each row starts with an empty image cache.
        ImageCache::instance().clear();
        const QString markdown =
            QStringLiteral("![](") + test::dataAddress(test::pngBytes(natural, kRed)) + ")";
        auto body = RenderedBody::create(Kind::Markdown, markdown);
        const QImage image = render(*body, 600);
        // Grows a bounding rectangle around every red pixel.
        QRect red;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == kRed)
                    red |= QRect(x, y, 1, 1);
        QCOMPARE(red.size(), drawn);
        QCOMPARE(red.top(), 8);                           // the gap above an image
        // The corner pixel of the bounding box is not red because the image is drawn with rounded
        // corners.
        QVERIFY(image.pixelColor(red.topLeft()) != kRed); // rounded corners
    }

    void unusableImagesDrawNothingAndOpenNothing_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("data address without a comma")
            << "data:image/png;base64" + test::dataAddress(test::pngBytes(QSize(50, 50), kRed)).mid(22);
        QTest::newRow("payload that is not base64") << "data:image/png;base64,@@@@";
        // A well-formed address whose decoded bytes are not a picture.
        QTest::newRow("bytes that are no image") << test::dataAddress("no picture at all");
    }
    void unusableImagesDrawNothingAndOpenNothing() {
        QFETCH(QString, address);
        QWidget window;
        window.resize(600, 400);
        auto* body =
            new MessageBody(QStringLiteral("前面\n\n![](") + address + QStringLiteral(")\n\n后面"), &window);
        body->resize(500, body->heightForWidth(500));
        window.show();
        auto plain = RenderedBody::create(Kind::Markdown, QStringLiteral("前面\n\n后面"));
        // At most 24 px more than the same text without the image, so no image box is reserved.
        QVERIFY(body->heightForWidth(500) <= plain->heightFor(500) + 24);
        QCOMPARE(countPixels(render(*body->body()), kRed), 0);
        // A tap halfway down the body finds no image.
        QVERIFY(body->body()->imageAt(QPointF(10, body->height() / 2.0), 500).isEmpty());
        // No viewer opens for the first two rows. For bytes that are not an image, a viewer does
        // open.
        QCOMPARE(previewInlineImage(&window, address) == nullptr,
                 !address.contains(QLatin1Char(',')) || address.endsWith("@@@@"));
        if (ImageViewer* viewer = ImageViewer::openIn(&window)) {
            // Bytes that are no image: the viewer opens and shows the failure.
            QVERIFY(viewer->imageRect().isEmpty());
            QVERIFY(viewer->findChild<QWidget*>(QStringLiteral("imageViewerFailed"))->isVisible());
        }
    }

    // The documents load nothing by themselves: not a local file, a relative path, raw HTML, a
    // program resource or another scheme. A plain document would show the red picture.
    void documentsLoadNothingOutsideTheCache_data() {
        // "%1" is replaced with the picture's local path. The url column is the address the
        // document would resolve.
        QTest::addColumn<QString>("markdownOf"); // %1: the picture's local path
        QTest::addColumn<QString>("url");
        QTest::newRow("file address") << "![x](file://%1)"
                                      << "file://%1";
        QTest::newRow("local path") << "![x](%1)"
                                    << "%1";
        QTest::newRow("relative path") << "![x](red.png)"
                                       << "red.png";
        QTest::newRow("raw html image") << "<img src=\"file://%1\">"
                                        << "file://%1";
        QTest::newRow("network share") << "![x](//127.0.0.1/share/red.png)"
                                       << "//127.0.0.1/share/red.png";
        QTest::newRow("resource") << "![x](qrc:/red.png)"
                                  << "qrc:/red.png";
        QTest::newRow("ftp") << "![x](ftp://127.0.0.1/red.png)"
                             << "ftp://127.0.0.1/red.png";
    }
    void documentsLoadNothingOutsideTheCache() {
        QFETCH(QString, markdownOf);
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("red.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::pngBytes(QSize(60, 60), kRed));
        file.close();
        const QString cwd = QDir::currentPath();
        // Makes "red.png" resolve to the picture just written.
        QDir::setCurrent(dir.path()); // the relative path names the picture
        const QString markdown = QString(markdownOf).replace(QLatin1String("%1"), path);
        const QUrl address(QString(url).replace(QLatin1String("%1"), path));

        // Control case: a plain QTextDocument loads the same file. This shows that the file is
        // readable and that the null results below come from RenderedBody.
        QTextDocument ordinary;
        ordinary.setHtml(QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(path).toString()));
        QVERIFY(!ordinary.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isNull());

        auto body = RenderedBody::create(Kind::Markdown, markdown);
        // Neither the written address nor the file URL yields an image resource.
        QVERIFY(body->document()->resource(QTextDocument::ImageResource, address).isNull());
        QVERIFY(body->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isNull());
        QCOMPARE(countPixels(render(*body), kRed), 0);
        QDir::setCurrent(cwd);
    }

    void aFailingViewShowsItsOwnText() {
        auto first = RenderedBody::create(Kind::Markdown, QStringLiteral("甲方的 **报价**"));
        auto second = RenderedBody::create(Kind::Markdown, QStringLiteral("乙方的消息"));
        // lastMarkdownText() reports the text of the most recently built markdown body. Here that
        // is the second body.
        QCOMPARE(lastMarkdownText(), QStringLiteral("乙方的消息"));

        // The first view fails while it draws, after the second was built.
        detail::renderProbe = [](const char* stage) {
            if (qstrcmp(stage, "draw") == 0)
                throw std::runtime_error("layout failed");
        };
        QImage image(400, 200, QImage::Format_ARGB32);
        QPainter painter(&image);
        first->paint(&painter, QPointF(0, 0), 400);
        detail::renderProbe = nullptr;
        // Paints again after the probe is cleared. The checks below show that the body has stayed
        // in its fallback.
        first->paint(&painter, QPointF(0, 0), 400);
        painter.end();

        QVERIFY(first->isFallback());
        // The fallback keeps the raw text, markers included, drawn in the title colour at 13 px.
        QCOMPARE(first->document()->toPlainText(), QStringLiteral("甲方的 **报价**"));
        const QTextCharFormat format = formatOf(first->document(), QStringLiteral("甲方"));
        QCOMPARE(format.foreground().color(), color::textTitle);
        QCOMPARE(QFontInfo(format.font()).pixelSize(), 13);
        QVERIFY(!second->isFallback());
        // lastMarkdownText() is unchanged, so the failure did not rebuild any markdown. The second
        // body is untouched.
        QCOMPARE(lastMarkdownText(), QStringLiteral("乙方的消息"));

        // Failing while it is built: the same, selectable.
        detail::renderProbe = [](const char* stage) {
            if (qstrcmp(stage, "build") == 0)
                throw std::runtime_error("build failed");
        };
        SafeMarkdown view(QStringLiteral("# 标题\n正文"));
        detail::renderProbe = nullptr;
        QVERIFY(view.body()->isFallback());
        view.selectAll();
        // The fallback text is still selectable, and it keeps the raw "# " heading marker.
        QCOMPARE(view.selectedText(), QStringLiteral("# 标题\n正文"));
    }

    void selectingAndCopying() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* body = new SafeMarkdown(QStringLiteral("第一段文字 hello world\n\n第二段"));
        column->addWidget(body);
        window.resize(500, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QPoint start(0, 2);
        const QPoint end(body->width() - 2, body->heightForWidth(body->width()) - 2);
        QTest::mousePress(body, Qt::LeftButton, {}, start);
        // A move event built by hand carries the held left button, so the drag extends the
        // selection.
        QMouseEvent move(QEvent::MouseMove, end, body->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(body, &move);
        QTest::mouseRelease(body, Qt::LeftButton, {}, end);
        // The two paragraphs are joined by a single newline.
        QCOMPARE(body->selectedText(), QStringLiteral("第一段文字 hello world\n第二段"));
        QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("第一段文字 hello world\n第二段"));

        const QTextCursor hello = body->body()->document()->find(QStringLiteral("hello"));
        const QRectF line = body->body()->document()->documentLayout()->blockBoundingRect(hello.block());
        // Moves x right until the document position under it passes the first character of
        // "hello". A double-click there lands inside the word.
        int x = 0;
        while (x < body->width() && body->body()->positionAt(QPointF(x, line.center().y()), body->width()) <
                                        hello.selectionStart() + 1)
            ++x;
        QTest::mouseDClick(body, Qt::LeftButton, {}, QPoint(x, int(line.center().y())));
        QCOMPARE(body->selectedText(), QStringLiteral("hello"));
    }

    void tappingAnImageOpensTheViewer() {
        ImageCache::instance().clear();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* body = new MessageBody(QStringLiteral("![](") +
                                     test::dataAddress(test::pngBytes(QSize(200, 100), kRed)) + ")");
        column->addWidget(body, 0, Qt::AlignTop | Qt::AlignLeft);
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The image's 100 px plus 16 px of gaps. imagesAreFittedAndLimited checks 8 px of that gap
        // above the image.
        QCOMPARE(body->height(), 100 + 16);

        // The centre of the 200×100 image.
        QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(100, 50));
        ImageViewer* viewer = ImageViewer::openIn(&window);
        QVERIFY(viewer);
        QCOMPARE(viewer->geometry(), window.rect());
        // The viewer first shows the image at its natural size.
        QCOMPARE(viewer->imageRect().size(), QSizeF(200, 100));
        viewer->setZoom(20, QPointF(450, 300));
        // A zoom of 20 is clamped to kMaxZoom. The resulting 1600×800 is 8 times the 200×100
        // image.
        QCOMPARE(viewer->zoom(), ImageViewer::kMaxZoom);
        QCOMPARE(viewer->imageRect().size(), QSizeF(1600, 800));
        QTest::mouseClick(viewer->findChild<QWidget*>(QStringLiteral("imageViewerClose")), Qt::LeftButton);
        // QTRY is used because the viewer may close only after events are processed.
        QTRY_VERIFY(!ImageViewer::openIn(&window));
    }

    void theTimelineCacheBuildsEachRevisionOnce() {
        // Room for four documents.
        RenderedBodyCache cache(4);
        auto a = cache.body(QStringLiteral("m1"), 1, Kind::Message, QStringLiteral("一"));
        // The same key and revision return the same body.
        QCOMPARE(cache.body(QStringLiteral("m1"), 1, Kind::Message, QStringLiteral("一")), a);
        // A new revision of the same key builds a new body with the new text.
        auto changed = cache.body(QStringLiteral("m1"), 2, Kind::Message, QStringLiteral("一二"));
        QVERIFY(changed != a);
        QCOMPARE(changed->text(), QStringLiteral("一二"));

        // Sizes outlive the documents: measuring again builds nothing.
        for (int i = 0; i < 10; ++i)
            cache.sizeFor(QStringLiteral("k%1").arg(i), 1, Kind::Message, QStringLiteral("消息 %1").arg(i),
                          400);
        QVERIFY(cache.documentCount() <= cache.capacity());
        QCOMPARE(lastMarkdownText(), QStringLiteral("消息 9"));
        const QSizeF first =
            cache.sizeFor(QStringLiteral("k0"), 1, Kind::Message, QStringLiteral("消息 0"), 400);
        // Measuring k0 again at the same width builds nothing. The remembered size for key,
        // revision and width is returned.
        QCOMPARE(lastMarkdownText(), QStringLiteral("消息 9"));
        QVERIFY(first.height() > 0);
        QCOMPARE(cache.knownSize(QStringLiteral("k0"), 1, 400), std::optional<QSizeF>(first));
        // Another revision of k0 has no known size.
        QVERIFY(!cache.knownSize(QStringLiteral("k0"), 2, 400));
        // Another width, or a new revision, does build.
        cache.sizeFor(QStringLiteral("k0"), 1, Kind::Message, QStringLiteral("消息 0"), 300);
        QCOMPARE(lastMarkdownText(), QStringLiteral("消息 0"));
        cache.sizeFor(QStringLiteral("k1"), 2, Kind::Message, QStringLiteral("消息 1 改"), 300);
        QCOMPARE(lastMarkdownText(), QStringLiteral("消息 1 改"));
    }

    // Rows not measured yet take a guess; it must be near enough that the list does not jump far.
    void estimatesAreNearTheRealHeight_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("好的，收到。");
        QTest::newRow("long paragraph")
            << QString(QStringLiteral("本季度销售额同比增长，华东区贡献最大。")).repeated(12);
        QTest::newRow("lists and code")
            << QStringLiteral("要点：\n\n- 一\n- 二\n- 三\n\n```\nint a = 1;\nint b = 2;\n```");
        QTest::newRow("with an image")
            << QStringLiteral("图：\n\n<file name=\"a.png\" type=\"image/png\">") +
                   QString::fromLatin1(test::pngBytes(QSize(400, 400)).toBase64()) +
                   QStringLiteral("</file>");
    }
    void estimatesAreNearTheRealHeight() {
        QFETCH(QString, text);
        const qreal real = RenderedBody::create(Kind::Message, text)->heightFor(500);
        const qreal guess = RenderedBodyCache::estimateHeight(text, 500);
        // The guess must lie strictly between half and twice the laid-out height at width 500.
        QVERIFY2(guess > real / 2 && guess < real * 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(guess).arg(real)));
    }
};

QTEST_MAIN(TstRenderedBody)
#include "tst_rendered_body.moc"

// Inline file images of chat texts, SVG addresses and the addresses images come from.
#include "workbench/state/inline_images.h"

#include <QTest>

using namespace vantrel::workbench;

namespace {

// A payload of n letters 'A', used to land just below or at the 100-character threshold.
QString payload(int n) {
    return QString(n, QLatin1Char('A'));
}

// A file block as a chat text carries it, always named a.png, with type image/png unless another
// is given.
QString block(const QString& content, const QString& type = QStringLiteral("image/png")) {
    return QStringLiteral("<file name=\"a.png\" type=\"%1\">%2</file>").arg(type, content);
}

// What a kept block turns into: a data image wrapped in blank lines, so it stands as its own
// markdown paragraph.
QString image(const QString& content, const QString& type = QStringLiteral("image/png")) {
    return QStringLiteral("\n\n![](data:%1;base64,%2)\n\n").arg(type, content);
}

} // namespace

class TstInlineImages : public QObject {
    Q_OBJECT
private slots:
    void inlineFileImages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Rows pair a chat text with the exact output of inlineFileImages; 99 payload characters
        // drop the block, 100 turn it into a data image.
        QTest::newRow("99 payload characters are dropped") << "前" + block(payload(99)) + "后"
                                                           << "前后";
        QTest::newRow("100 become an image") << "前" + block(payload(100)) + "后"
                                             << "前" + image(payload(100)) + "后";
        // 50 + 49 letters around three whitespace characters are 102 characters, but only 99
        // count, so the block is dropped and nothing is left.
        QTest::newRow("whitespace does not count") << block(payload(50) + " \n " + payload(49)) << QString();
        QTest::newRow("whitespace is removed from the image")
            << block(payload(60) + "\n" + payload(40)) << image(payload(100));
        QTest::newRow("single quotes, upper-case tags, other image types")
            << QStringLiteral("<FILE name='b.gif' type='image/svg+xml'>%1</FILE>").arg(payload(100))
            << image(payload(100), QStringLiteral("image/svg+xml"));
        QTest::newRow("other file blocks are removed")
            << "a<file name=\"x.txt\" type=\"text/plain\">hello</file>b<file>..</file>c"
            << "abc";
        QTest::newRow("an unclosed block is cut")
            << "正文<file name=\"a.png\" type=\"image/png\">" + payload(300) << "正文";
        QTest::newRow("a closed block before an unclosed one is still converted")
            << "一" + block(payload(100)) + "二<file name=\"b.png\" type=\"image/png\">AAAA"
            << "一" + image(payload(100)) + "二";
        QTest::newRow("a closed other block after an open tag is removed, nothing cut")
            << "x<file a>y</file>z"
            << "xz";
        QTest::newRow("text without blocks is unchanged") << "# 标题\n\n正文"
                                                          << "# 标题\n\n正文";
        // Only the exact tag name counts; "<filed>" is not a file block and stays as written.
        QTest::newRow("a word that only begins like the tag stays") << "<filed>"
                                                                    << "<filed>";
    }
    void inlineFileImages() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(vantrel::workbench::inlineFileImages(text), expected);
    }

    void hasInlineFileImage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("100 characters") << block(payload(100)) << true;
        QTest::newRow("99 characters") << block(payload(99)) << false;
        // Here whitespace counts towards the 100, unlike when the image is shown.
        QTest::newRow("95 characters and 5 blanks") << block(payload(95) + "     ") << true;
        QTest::newRow("not an image type") << block(payload(200), QStringLiteral("text/plain")) << false;
        QTest::newRow("unclosed") << "<file name=\"a.png\" type=\"image/png\">" + payload(200) << false;
        // An image already in markdown data form is not a file block, so it does not count.
        QTest::newRow("no block") << QStringLiteral("![](data:image/png;base64,AAAA)") << false;
    }
    void hasInlineFileImage() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(vantrel::workbench::hasInlineFileImage(text), expected);
    }

    void isSvgUrl_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("expected");
        // The path must end in .svg in any letter case; the query and the fragment neither make a
        // match nor break one.
        QTest::newRow("plain") << "https://a.cn/x.svg" << true;
        QTest::newRow("upper case with query and fragment") << "https://a.cn/X.SVG?v=2#top" << true;
        QTest::newRow("fragment only") << "https://a.cn/x.svg#a" << true;
        QTest::newRow(".svg.png") << "https://a.cn/x.svg.png" << false;
        QTest::newRow("svg only in the query") << "https://a.cn/x.png?f=a.svg" << false;
        QTest::newRow("svg only in the fragment") << "https://a.cn/x.png#a.svg" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isSvgUrl() {
        QFETCH(QString, address);
        QFETCH(bool, expected);
        QCOMPARE(vantrel::workbench::isSvgUrl(address), expected);
    }

    void addresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("data");
        QTest::addColumn<bool>("web");
        // Each address is checked by isDataAddress and isWebAddress together; no row is both, and
        // file, local, share, smb, ftp and qrc addresses are neither.
        QTest::newRow("https") << "https://a.cn/x.png" << false << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/x.png" << false << true;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << true << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("local path") << "/tmp/x.png" << false << false;
        QTest::newRow("network share") << "\\\\server\\share\\x.png" << false << false;
        QTest::newRow("smb") << "smb://server/share/x.png" << false << false;
        QTest::newRow("ftp") << "ftp://a.cn/x.png" << false << false;
        QTest::newRow("resource") << "qrc:/icons/x.png" << false << false;
        // A web address needs a host, and its scheme must be exactly http or https, not a word
        // that only begins with them.
        QTest::newRow("http without a host") << "http:///x.png" << false << false;
        QTest::newRow("scheme that only begins with http") << "httpx://a.cn/x.png" << false << false;
    }
    void addresses() {
        QFETCH(QString, address);
        QFETCH(bool, data);
        QFETCH(bool, web);
        QCOMPARE(isDataAddress(address), data);
        QCOMPARE(isWebAddress(address), web);
    }
};

// The functions under test only transform strings, so a GUI-less test application is enough.
QTEST_GUILESS_MAIN(TstInlineImages)
#include "tst_inline_images.moc"

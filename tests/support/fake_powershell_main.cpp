// A stand-in for Windows PowerShell in the tests. It accepts exactly "-Command <script>", records
// its arguments and plays a small script of output pieces, pauses and an exit code.
//
// The play script comes from VANTREL_FAKE_POWERSHELL_PLAY (the text) or from the file named by
// VANTREL_FAKE_POWERSHELL_PLAY_FILE; one step per line:
//   out <text>   write <text> to standard output at once (escapes: \n \t \\ \xHH)
//   err <text>   the same on standard error
//   echo         write the received command text to standard output
//   stdin        check that standard input is already closed (else exit 98)
//   sleep <ms>   pause
//   exit <code>  end with this code (the default is 0)
//   crash        die from a signal
// With VANTREL_FAKE_POWERSHELL_ARGS set, the arguments are written there as a JSON list.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace {

QByteArray unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char n = text[++i];
        if (n == 'n')
            out += '\n';
        else if (n == 't')
            out += '\t';
        else if (n == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += n;
    }
    return out;
}

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

bool stdinClosed() {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0)
        return false;
    char c;
    return ::read(0, &c, 1) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const QByteArray log = qgetenv("VANTREL_FAKE_POWERSHELL_ARGS"); !log.isEmpty()) {
        QJsonArray args;
        for (int i = 1; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(args).toJson(QJsonDocument::Compact));
    }
    if (argc != 3 || QByteArray(argv[1]) != "-Command") {
        writeAll(2, "fake-powershell: expected -Command and one script argument\n");
        return 97;
    }

    QByteArray play = qgetenv("VANTREL_FAKE_POWERSHELL_PLAY");
    if (const QByteArray file = qgetenv("VANTREL_FAKE_POWERSHELL_PLAY_FILE"); !file.isEmpty()) {
        QFile f(QString::fromLocal8Bit(file));
        if (f.open(QIODevice::ReadOnly))
            play = f.readAll();
    }

    for (const QByteArray& line : play.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray step = space < 0 ? line.trimmed() : line.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        if (step == "out")
            writeAll(1, unescape(rest));
        else if (step == "err")
            writeAll(2, unescape(rest));
        else if (step == "echo")
            writeAll(1, QByteArray(argv[2]));
        else if (step == "stdin") {
            if (!stdinClosed()) {
                writeAll(2, "fake-powershell: standard input is open\n");
                return 98;
            }
        } else if (step == "sleep")
            QThread::msleep(rest.trimmed().toULong());
        else if (step == "exit")
            return rest.trimmed().toInt();
        else if (step == "crash")
            ::raise(SIGKILL);
    }
    return 0;
}

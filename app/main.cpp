#include "ReactionTest.h"
#include "Unit1.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

QtMessageHandler qtHandler;
QString missingPlugin;
bool pluginFailed = false;

// Where Qt cannot start it prints several English lines and aborts with a core dump; one line in the program's
// own words and status 1 will do. Its warnings before the end tell the causes apart.
void whileStarting(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const QRegularExpression notFound(QStringLiteral("Could not find the Qt platform plugin \"([^\"]*)\""));
    if (const auto match = notFound.match(message); match.hasMatch())
        missingPlugin = match.captured(1);
    // A plugin that was found but would not start could not reach its display.
    pluginFailed = pluginFailed || message.contains(u"even though it was found");
    if (type != QtFatalMsg)
        return;
    if (!missingPlugin.isEmpty() && !pluginFailed)
        std::fprintf(stderr, "quobel: Qt-platformplugin \"%s\" niet gevonden\n", qPrintable(missingPlugin));
    else
        std::fputs("quobel: kan geen beeldscherm openen\n", stderr);
    std::_Exit(1);
}

// Qt ends the program with an English line of its own when the X server or the Wayland compositor goes away, and
// may say so from more than one thread.
void whileRunning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"The X11 connection broke") || message.startsWith(u"The Wayland connection")) {
        // Never released: a second thread to get here waits for the first to end the program.
        static std::mutex ending;
        ending.lock();
        std::fputs("quobel: verbinding met het beeldscherm verbroken\n", stderr);
        std::_Exit(1);
    }
    qtHandler(type, context, message);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication::setDesktopFileName(QStringLiteral("nl.quobel.Meter"));
    // For a window this small, sending the changed pixels over the X connection costs less than shared memory,
    // whose completion round trip woke the program twice a frame and doubled its CPU use during a round.
    qputenv("QT_XCB_NO_MITSHM", "1");
    // An X11 client of Xwayland cannot learn when its picture reached the screen, so where a Wayland display is
    // there the program is a Wayland client, whatever is set for programs in general; X11 where Qt's Wayland plugin
    // cannot start.
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM").split(';').first();
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && (chosen.isEmpty() || chosen == "xcb"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    qtHandler = qInstallMessageHandler(whileStarting);
    QApplication application(argc, argv);
    qInstallMessageHandler(whileRunning);
    QApplication::setApplicationName(QStringLiteral("Quobel meter"));

    quobel::ReactionTest test;
    TfrmMeet window(test);
    frmMeet = &window;
    window.show();
    const int status = QApplication::exec();
    // Qt 6.4's Wayland plugin can wait for good for its reading thread as it shuts down, the window already gone:
    // the program keeps nothing to save, so it ends here.
    std::fflush(nullptr);
    std::_Exit(status);
}

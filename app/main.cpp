#include "ReactionTest.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

// Without a display Qt would print several lines and abort with a core dump; one line and status 1 will do.
static void quietUntilStarted(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg) {
        std::fputs("quobel: kan geen beeldscherm openen\n", stderr);
        std::_Exit(1);
    }
}

int main(int argc, char *argv[])
{
    QGuiApplication::setDesktopFileName(QStringLiteral("nl.quobel.Meter"));
    // For a window this small, sending the changed pixels over the X connection costs less than shared memory,
    // whose completion round trip woke the program twice a frame and doubled its CPU use during a round.
    qputenv("QT_XCB_NO_MITSHM", "1");
    qInstallMessageHandler(quietUntilStarted);
    QApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    QApplication::setApplicationName(QStringLiteral("Quobel meter"));

    quobel::ReactionTest test;
    TfrmMeet window(test);
    frmMeet = &window;
    window.show();
    return QApplication::exec();
}

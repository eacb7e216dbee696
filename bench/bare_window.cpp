#include <QApplication>
#include <QWidget>

// The least a Qt Widgets program shows: the baseline that the program's start-up time and memory are held to.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(392, 271);
    window.show();
    return QApplication::exec();
}

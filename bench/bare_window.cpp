#include <QApplication>
#include <QPushButton>
#include <QWidget>

// The least a Qt Widgets program with a caption shows: the baseline that the program's start-up time and memory
// are held to. Without the button's text, Qt would never load the system's fonts, which any window with words in
// it pays for at start-up; the button sits where the program's does, in the default font.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(392, 271);
    QPushButton ok(QStringLiteral("OK"), &window);
    ok.setGeometry(8, 64, 25, 201);
    window.show();
    return QApplication::exec();
}

#include "Unit1.h"

#include "FrameOnsetFor.h"
#include "RandomSource.h"
#include "ResultBox.h"

#include <QEvent>
#include <QLocale>
#include <QTime>
#include <QTimer>

#include <array>

using namespace std::chrono_literals;

TfrmMeet *frmMeet = nullptr;

namespace {
// Shared by the shapes and the wait, as one generator for the whole program.
quobel::RandomSource Random;
} // namespace

TfrmMeet::TfrmMeet(quobel::ReactionTest &test) : Test(test), Onset(frameOnsetFor(*this))
{
    setWindowTitle(QStringLiteral("Quobel Meter"));
    // A fixed dialog frame: a close button, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    move(240, 143);
    setFixedSize(392, 271);
    setBackgroundRole(QPalette::Button);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    shpGreen = new TShape(this, {8, 32, 25, 25}, QColor(0, 255, 0));
    shpGreen->setVisible(false);
    shpRed = new TShape(this, {8, 8, 25, 25}, QColor(255, 0, 0));
    pnlMove = new TPanel(this, {40, 8, 345, 257});
    shpMove1 = new TShape(pnlMove, {288, 96, 33, 33}, QBrush(QColor(0, 0, 255), Qt::DiagCrossPattern));
    shpMove2 = new TShape(pnlMove, {128, 176, 33, 33}, QBrush(QColor(255, 0, 255), Qt::DiagCrossPattern));
    shpMove3 = new TShape(pnlMove, {96, 40, 33, 33}, QBrush(QColor(255, 255, 0), Qt::DiagCrossPattern));
    btnClick = new TButton(this, {8, 64, 25, 201}, QStringLiteral("OK"));
    btnClick->setFocus();
    Timer1 = new TTimer(this);
    Timer1->SetInterval(1ms);

    connect(btnClick, &TButton::OnClick, this, &TfrmMeet::btnClickClick);
    connect(Timer1, &TTimer::OnTimer, this, &TfrmMeet::Timer1Timer);
    // Queued: the display's answer may come while the window system's own events are being handled.
    connect(
        Onset, &FrameOnset::shown, this,
        [this](quobel::Clock::time_point sent, quobel::Clock::time_point onset) {
            Test.lampsShown(*this, sent, onset);
        },
        Qt::QueuedConnection);
    FormCreate();
}

void TfrmMeet::changeEvent(QEvent *event)
{
    // A desktop may maximise on request whatever the window's fixed size (mutter and weston do, asked by a shortcut
    // or by Qt's title bar): the window goes back to its size. Queued, to see the size Qt gave the window for it.
    if (event->type() == QEvent::WindowStateChange && isMaximized())
        QMetaObject::invokeMethod(
            this,
            [this] {
                const auto restore = [this] { setWindowState(windowState() & ~Qt::WindowMaximized); };
                // Qt 6.4 keeps the fixed size, which weston ends the program for unless the window is back at once.
                // Qt 6.8 and later take the desktop's size; then only once the maximise is through: weston 14 drops
                // an undo that comes earlier, and mutter 50 leaves the window maximised or blank.
                if (size() == maximumSize())
                    restore();
                else
                    QTimer::singleShot(1s, this, restore);
            },
            Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

void TfrmMeet::btnClickClick(quobel::Clock::time_point pressedAt)
{
    Test.btnClickClick(*this, pressedAt);
}

void TfrmMeet::FormCreate()
{
    Random.seed(static_cast<std::uint64_t>(QTime::currentTime().msecsSinceStartOfDay()));
}

void TfrmMeet::Timer1Timer()
{
    Test.Timer1Timer(*this);
    for (TShape *shape : {shpMove1, shpMove2, shpMove3})
        shape->place();
}

void TfrmMeet::presentLamps()
{
    Onset->present(shpRed->geometry() | shpGreen->geometry());
}

void TfrmMeet::pressWaiting(quobel::Clock::time_point pressedAt)
{
    Onset->hurry(pressedAt);
}

double TfrmMeet::random()
{
    return Random.next();
}

std::string TfrmMeet::decimalSeparator()
{
    return QLocale::system().decimalPoint().toStdString();
}

void TfrmMeet::showMessage(const std::string &text)
{
    // The press that ended the round must not leave OK drawn down behind the box, or after it.
    btnClick->setDown(false);
    ResultBox box(QString::fromStdString(text));
    execResultBox(box);
}

void TfrmMeet::execResultBox(QMessageBox &box)
{
    box.exec();
}

quobel::ShapeTarget &TfrmMeet::movingShape(int index)
{
    const std::array<TShape *, 3> shapes{shpMove1, shpMove2, shpMove3};
    return *shapes.at(static_cast<std::size_t>(index - 1));
}

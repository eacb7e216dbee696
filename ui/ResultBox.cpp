#include "ResultBox.h"

#include "PressTime.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>

#include <utility>

using namespace std::chrono_literals;

ResultBox::ResultBox(const QString &text) : QMessageBox(QMessageBox::NoIcon, QApplication::applicationName(), text)
{
    // Not the standard OK button: where the style puts pictures on buttons, Qt 6.8 looks that one's up through the
    // whole icon theme first, seconds where the theme has no cache, and the box shows its text and nothing else.
    QPushButton *ok = addButton(QCoreApplication::translate("QPlatformTheme", "OK"), QMessageBox::AcceptRole);
    setDefaultButton(ok);
    // The button has the focus, so every key and click comes to it first.
    ok->installEventFilter(this);
}

bool ResultBox::takes(const QInputEvent &press) const
{
    // Shown at 10.0 s, a press timed at 10.499 s is refused and one at 10.5 s is taken.
    return pressTime(press) >= shownAt + 500ms;
}

bool ResultBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        // held.pressed must run first: it records even a press that comes too early, whose repeats
        // then do not count as new presses.
        if (held.pressed(key) && takes(key))
            keysTaken.insert(key.key());
        // Copying loses nothing, so it need not wait.
        return !keysTaken.contains(key.key()) && !key.matches(QKeySequence::Copy);
    }
    case QEvent::KeyRelease: {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        // A release marked as a repeat stops at held.released, so the key stays in keysTaken.
        return !(held.released(key) && keysTaken.erase(key.key()) > 0);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto &mouse = static_cast<const QMouseEvent &>(*event);
        if (mouse.button() != Qt::LeftButton)
            break;
        clickTaken = takes(mouse);
        return !clickTaken;
    }
    case QEvent::MouseButtonRelease:
        // The exchange resets the verdict, so one accepted press lets through one release.
        if (static_cast<const QMouseEvent &>(*event).button() == Qt::LeftButton)
            return !std::exchange(clickTaken, false);
        break;
    default:
        break;
    }
    return QMessageBox::eventFilter(watched, event);
}

void ResultBox::showEvent(QShowEvent *event)
{
    shownAt = quobel::Clock::now();
    QMessageBox::showEvent(event);
}

void ResultBox::keyPressEvent(QKeyEvent *event)
{
    if (!event->matches(QKeySequence::Copy)) {
        QMessageBox::keyPressEvent(event);
        return;
    }
    const QString rule = QStringLiteral("---------------------------\n");
    QString buttons;
    for (const QAbstractButton *button : QMessageBox::buttons())
        buttons += button->text() + QStringLiteral("   ");
    QApplication::clipboard()->setText(rule + windowTitle() + u'\n' + rule + text() + u'\n' + rule + buttons + u'\n' +
                                       rule);
}

#include "ResultBox.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPushButton>

ResultBox::ResultBox(const QString &text)
    : QMessageBox(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok)
{
    // Some desktop styles put a picture on the button; the box shows its text and nothing else.
    button(QMessageBox::Ok)->setIcon(QIcon());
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

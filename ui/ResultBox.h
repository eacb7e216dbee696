#pragma once

#include "HeldKeys.h"
#include "Platform.h"

#include <QMessageBox>

#include <set>

// The result, in a box with one OK button. Ctrl+C copies its caption and text, so a result can be pasted
// elsewhere. The box is not closed by the press that made the result, nor by a second press hard on its heels:
// it takes a key or a click only once it has been shown for half a second, and a key only if it saw it go down.
class ResultBox : public QMessageBox
{
public:
    explicit ResultBox(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool takes(const QInputEvent &press) const;

    quobel::Clock::time_point shownAt;
    HeldKeys held;
    std::set<int> keysTaken;
    bool clickTaken = false;
};

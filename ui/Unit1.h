#pragma once

#include "FrameOnset.h"
#include "Platform.h"
#include "ReactionTest.h"
#include "TButton.h"
#include "TPanel.h"
#include "TShape.h"
#include "TTimer.h"

#include <QWidget>

class QMessageBox;

// The one window. A press of btnClick (btnClickClick) and a tick of Timer1 (Timer1Timer) are handed straight to
// the reaction test, which holds all the state of a round and answers through the Platform operations below:
// the lamps, the timer, the random source, the result box and the moving shapes. When the display has shown the
// red lamp, FrameOnset says so, and the window hands that moment on as well.
class TfrmMeet : public QWidget, public quobel::Platform
{
    Q_OBJECT

public:
    explicit TfrmMeet(quobel::ReactionTest &test);

    TShape *shpGreen;
    TShape *shpRed;
    TPanel *pnlMove;
    TButton *btnClick;
    TTimer *Timer1;
    TShape *shpMove1;
    TShape *shpMove2;
    TShape *shpMove3;

    void btnClickClick(quobel::Clock::time_point pressedAt);
    void FormCreate();
    void Timer1Timer();

    void setRedVisible(bool visible) override { shpRed->setVisible(visible); }
    void setGreenVisible(bool visible) override { shpGreen->setVisible(visible); }
    void presentLamps() override;
    void pressWaiting(quobel::Clock::time_point pressedAt) override;
    void setTimerEnabled(bool enabled) override { Timer1->SetEnabled(enabled); }
    double random() override;
    std::string decimalSeparator() override;
    void showMessage(const std::string &text) override;
    quobel::ShapeTarget &movingShape(int index) override;
    quobel::Bounds moveBounds() override { return {pnlMove->width(), pnlMove->height()}; }

protected:
    // Where the result box runs modally; tests meet the box here instead.
    virtual void execResultBox(QMessageBox &box);
    void changeEvent(QEvent *event) override;

private:
    quobel::ReactionTest &Test;
    FrameOnset *Onset;
};

extern TfrmMeet *frmMeet;

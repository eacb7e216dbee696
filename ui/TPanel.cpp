/*
 * A frame styled once, at construction; auto-fill makes Qt paint the background role.
 */
#include "TPanel.h"

TPanel::TPanel(QWidget *parent, const QRect &geometry) : QFrame(parent)
{
    setGeometry(geometry);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

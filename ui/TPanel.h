#pragma once

#include <QFrame>

// A panel in the button-face colour with a raised bevel one pixel wide.
class TPanel : public QFrame
{
public:
    TPanel(QWidget *parent, const QRect &geometry);
};

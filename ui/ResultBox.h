#pragma once

#include <QMessageBox>

// The result, in a box with one OK button. Ctrl+C copies its caption and text, so a result can be pasted
// elsewhere.
class ResultBox : public QMessageBox
{
public:
    explicit ResultBox(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

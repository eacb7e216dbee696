#pragma once

class FrameOnset;
class QWidget;

// The kind of FrameOnset the running window system allows, owned by window.
FrameOnset *frameOnsetFor(QWidget &window);

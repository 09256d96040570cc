// close_on_interrupt.h - A polite kill (logout, shutdown, kill, Ctrl+C in the terminal that started the program) closes the window as File > Exit would.
#pragma once

class QWidget;

namespace tirvo {

// From now on an interrupt is noted instead of ending the process at once,
// and closes `window` within a quarter of a second: a live session ends as
// it would on Exit, so a recording in progress is finished and kept under its
// name instead of left as a hidden temporary file.
void CloseOnInterrupt(QWidget* window);

}  // namespace tirvo

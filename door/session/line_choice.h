// Which descriptor is the caller's handed-over (method 1) line: the one named
// by -HANDLE, a socket the door connects back to (-SOCKET, -CONNECT or their
// door.cfg keywords), the handle on DOOR32.SYS line 2, else standard
// input/output. Checked before the line is opened, so a wrong one is a clear
// start-up message instead of a session talking to nothing.
#pragma once

// Sets *fd to the line's descriptor (-1: standard input/output); false with
// *message (a sentence for the fatal start-up message) when there is none.
bool line_choose(int* fd, const char** message);

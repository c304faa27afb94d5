#ifndef TOOLS_PTYMASTER_H
#define TOOLS_PTYMASTER_H

class QString;

// A new pseudo-terminal's master end, granted and unlocked, close-on-exec so that a child
// process cannot keep the line up; extraFlags are added to the open (O_NONBLOCK, say). Stores
// the slave's path and returns the master fd, or -1 with nothing left open.
int openPtyMaster(QString *slavePath, int extraFlags = 0);

#endif

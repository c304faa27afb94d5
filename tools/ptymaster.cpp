/*
 * Opens a pseudo-terminal master, grants and unlocks its slave, and returns the master fd with the
 * slave's path; on any failure it closes the master and returns -1.
 */
#include "tools/ptymaster.h"

#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int openPtyMaster(QString *slavePath, int extraFlags)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (master < 0)
        return -1;
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return -1;
    }
    *slavePath = QString::fromLocal8Bit(name);
    return master;
}

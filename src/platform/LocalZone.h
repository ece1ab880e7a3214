#pragma once
// Has the C library read the local zone's rules once for the whole run. Left to itself it
// looks at /etc/localtime again on every local time conversion (a file system call each
// time the station asks the time or dates a record); a TZ the user set stays as it is.
void ReadLocalZoneOnce();

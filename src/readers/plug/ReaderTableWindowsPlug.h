#pragma once
// The reader and point windows' installer: the reader table and the sensor and output tables
// ("Controllers2", "Sensors1", "Outputs1" and the database chooser), opened with polling
// paused and given back as each closes; the reader command window ("Ctrl_Controller") and the
// sensor and output controls ("ctrl_sensor", "ctrl_output"), modal with the line paused; and
// the map window's reader operation and point control. Each command of these windows is a job
// on the line, taken in its turn.
//
// Publishes the tables and the reader operation and point control windows as IReaderTables
// (readers/ReaderTableWindows.h).

class TPlugContext;

void InstallReaderTableWindows(TPlugContext &context);
